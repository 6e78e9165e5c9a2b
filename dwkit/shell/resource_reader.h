// Reads the app's shipped resource files below one directory (the resource root "resource/",
// or the app's top level for "KilnConfig.xml"), plus the number and colour forms those files
// use. The editing core and the framework are the real readers; this is the shipped-format side
// of them, used to check what the app ships.
//
// clang-format off
//   dw::shell::ResourceReader reader(resourceDir);
//   dw::rt::XmlDocument swatches = reader.readXml("application/colorswatches.xml");
//   auto rgb = dw::shell::ResourceReader::parseRgbColor("ff00");   // 0x00ff00, green
// clang-format on
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dwkit/runtime/text/xml_document.h"

namespace dw::shell {

class ResourceReader {
 public:
  // The largest file read whole; resource files are small, anything larger is refused.
  static constexpr std::uint64_t MAX_FILE_BYTES = 16u * 1024u * 1024u;

  // `rootDirectory`: the directory the relative paths start from. Nothing is read until asked.
  explicit ResourceReader(std::string rootDirectory);

  // The whole text of the file at `relativePath` below the root. Throws InvalidArgumentError
  // "Path leaves its directory." for a path that climbs out of the root, and IoError when the
  // file is missing, unreadable or larger than MAX_FILE_BYTES.
  std::string readText(std::string_view relativePath) const;

  // The file parsed as XML. Throws as readText, and InvalidArgumentError naming the file when
  // it is not well-formed XML.
  rt::XmlDocument readXml(std::string_view relativePath) const;

  // A hexadecimal number without "0x": 1 to 16 digits of either case. Gives nothing otherwise.
  static std::optional<std::uint64_t> parseHex(std::string_view text);

  // An RGB colour in hexadecimal without "#", leading zeros optional ("0" black, "ff" blue,
  // "ff00" green, "00ff00" green too): 1 to 6 digits. Gives nothing otherwise.
  static std::optional<std::uint32_t> parseRgbColor(std::string_view text);

 private:
  std::string m_root;
};

}  // namespace dw::shell

/*
 * Reads whole files below a root directory and decodes hexadecimal numbers and colours strictly.
 * `readXml` builds on `readText`, and `parseRgbColor` on `parseHex`, so the path, size and digit
 * checks each live in one place.
 */
#include "dwkit/shell/resource_reader.h"

#include <charconv>
#include <memory>
#include <utility>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/file_stream.h"

namespace dw::shell {

ResourceReader::ResourceReader(std::string rootDirectory) : m_root(std::move(rootDirectory)) {}

std::string ResourceReader::readText(std::string_view relativePath) const {
  const rt::File root(m_root);
  const std::shared_ptr<rt::File> file = root.resolveInside(relativePath);
  const std::string shown(relativePath);
  if (!file->exists() || file->isDirectory()) {
    throw rt::IoError("Resource file not found: " + shown);
  }
  rt::FileStream stream;
  stream.open(*file, rt::FileMode::READ);
  const std::uint64_t size = stream.bytesAvailable();
  // Checked before reading, so an oversized file is never loaded into memory.
  if (size > MAX_FILE_BYTES) {
    stream.close();
    throw rt::IoError("Resource file too large: " + shown);
  }
  std::string text = stream.readUTFBytes(size);
  stream.close();
  return text;
}

rt::XmlDocument ResourceReader::readXml(std::string_view relativePath) const {
  // Outside the try, so errors of `readText` pass on without the file name put in front.
  const std::string text = readText(relativePath);
  try {
    return rt::XmlDocument::parse(text);
  } catch (const rt::InvalidArgumentError& error) {
    throw rt::InvalidArgumentError(std::string(relativePath) + ": " + error.message());
  }
}

std::optional<std::uint64_t> ResourceReader::parseHex(std::string_view text) {
  if (text.empty() || text.size() > 16)
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be used up: "0x10" reads as 0 and stops at the "x", so it is refused.
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ResourceReader::parseRgbColor(std::string_view text) {
  if (text.size() > 6)
    return std::nullopt;
  const std::optional<std::uint64_t> value = parseHex(text);
  if (!value)
    return std::nullopt;
  // Six digits give at most 0xffffff, so the narrowing loses nothing.
  return static_cast<std::uint32_t>(*value);
}

}  // namespace dw::shell

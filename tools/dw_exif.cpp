// dw-exif: prints the EXIF metadata that dw::exif::ExifInfo reads from JPEG files.
//
//   dw-exif [--json] [--thumbnail FILE] JPEG...
//
// One line per entry (directory, tag id, name, type, count, value) and the thumbnail's size;
// --json prints the same as one JSON document per file (one per line); --thumbnail writes the
// thumbnail's bytes of the one JPEG given. A file that cannot be read or holds no EXIF gets a
// message on stderr, and the exit status is then 1 (2 for wrong usage).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dwkit/exif/exif_info.h"
#include "dwkit/exif/internal/jpeg_segments.h"

namespace {

using dw::exif::IFD;
using dw::exif::Value;

constexpr std::size_t MAX_LINE_VALUES = 64;  // longer arrays are cut in line output

struct Directory {
  const char* name;
  const std::optional<IFD>& ifd;
};

std::vector<Directory> directoriesOf(const dw::exif::IFDSet& set) {
  return {{"primary", set.primary()},
          {"exif", set.exif()},
          {"gps", set.gps()},
          {"interoperability", set.interoperability()},
          {"thumbnail", set.thumbnail()}};
}

nlohmann::json jsonNumber(double v) {
  if (std::isnan(v)) {
    return "NaN";
  }
  if (std::isinf(v)) {
    return v > 0 ? "Infinity" : "-Infinity";
  }
  return v;
}

template <typename T>
nlohmann::json jsonScalar(const T& v) {
  if constexpr (std::is_same_v<T, dw::exif::URational> || std::is_same_v<T, dw::exif::SRational>) {
    return nlohmann::json::array({v.numerator, v.denominator});
  } else if constexpr (std::is_floating_point_v<T>) {
    return jsonNumber(v);
  } else {
    return v;
  }
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

nlohmann::json jsonValue(const Value& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (IsVector<T>::value) {
          nlohmann::json out = nlohmann::json::array();
          for (const auto& e : v) {
            out.push_back(jsonScalar(e));
          }
          return out;
        } else {
          return jsonScalar(v);
        }
      },
      value.storage());
}

std::string hexId(std::uint16_t id) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%04x", id);
  return buffer;
}

std::string typeName(const dw::exif::IFDEntry& entry) {
  return entry.type() ? std::string(entry.type()->name) : "type" + std::to_string(entry.typeID());
}

std::string lineValue(const Value& value) {
  if (value.isArray() && value.size() > MAX_LINE_VALUES) {
    std::string text = value.toString();
    std::size_t cut = 0;
    for (std::size_t i = 0; i < MAX_LINE_VALUES; ++i) {
      cut = text.find(' ', cut) + 1;
    }
    return text.substr(0, cut) + "... (" + std::to_string(value.size()) + " values)";
  }
  if (value.isText()) {
    return "\"" + value.toString() + "\"";
  }
  return value.toString();
}

void printLines(const std::string& file, const dw::exif::ExifInfo& info) {
  std::cout << file << ": byte order "
            << (info.tiffHeader()->endian() == dw::rt::Endian::LITTLE ? "II" : "MM") << "\n";
  for (const Directory& d : directoriesOf(*info.ifds())) {
    if (!d.ifd) {
      continue;
    }
    for (const dw::exif::IFDEntry& entry : d.ifd->entries()) {
      std::cout << d.name << ' ' << hexId(entry.tagID()) << ' ' << entry.tagName() << ' '
                << typeName(entry) << ' ' << entry.numData() << ' ' << lineValue(entry.data())
                << "\n";
    }
  }
  if (info.thumbnailData()) {
    std::cout << "thumbnail " << info.thumbnailData()->length() << " bytes\n";
  } else {
    std::cout << "thumbnail none\n";
  }
}

void printJson(const std::string& file, const dw::exif::ExifInfo& info) {
  nlohmann::json doc;
  doc["file"] = file;
  doc["byteOrder"] = info.tiffHeader()->endian() == dw::rt::Endian::LITTLE ? "II" : "MM";
  nlohmann::json directories = nlohmann::json::object();
  for (const Directory& d : directoriesOf(*info.ifds())) {
    if (!d.ifd) {
      continue;
    }
    nlohmann::json entries = nlohmann::json::array();
    for (const dw::exif::IFDEntry& entry : d.ifd->entries()) {
      nlohmann::json e;
      e["tag"] = entry.tagID();
      e["name"] = entry.tagName();
      e["type"] = entry.typeID();
      e["typeName"] = typeName(entry);
      e["count"] = entry.numData();
      e["value"] = jsonValue(entry.data());
      if (&entry.data() != &entry.originalData()) {
        e["original"] = jsonValue(entry.originalData());
      }
      entries.push_back(std::move(e));
    }
    directories[d.name] = std::move(entries);
  }
  doc["directories"] = std::move(directories);
  doc["thumbnailLength"] =
      info.thumbnailData() ? nlohmann::json(info.thumbnailData()->length()) : nlohmann::json();
  std::cout << doc.dump() << "\n";
}

// Reads the whole file; on failure returns false with the reason in `*error`.
bool readFile(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = "is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  try {
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  return true;
}

bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

int usage() {
  std::cerr << "usage: dw-exif [--json] [--thumbnail FILE] JPEG...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  std::string thumbnailPath;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--thumbnail") {
      if (++i >= argc) {
        return usage();
      }
      thumbnailPath = argv[i];
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (arg == "--") {
      files.insert(files.end(), argv + i + 1, argv + argc);
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "dw-exif: unknown option " << arg << "\n";
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty() || (!thumbnailPath.empty() && files.size() != 1)) {
    return usage();
  }

  int status = 0;
  for (const std::string& file : files) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readFile(file, &bytes, &error)) {
      std::cerr << "dw-exif: " << file << ": cannot read: " << error << "\n";
      status = 1;
      continue;
    }
    try {
      dw::rt::ByteBuffer buffer = dw::rt::ByteBuffer::view(bytes);
      const std::optional<dw::exif::ExifInfo> info = dw::exif::internal::readJpegExif(buffer);
      if (!info || !info->ifds()) {
        std::cerr << "dw-exif: " << file << ": no EXIF data\n";
        status = 1;
        continue;
      }
      if (json) {
        printJson(file, *info);
      } else {
        printLines(file, *info);
      }
      if (!thumbnailPath.empty()) {
        if (!info->thumbnailData()) {
          std::cerr << "dw-exif: " << file << ": no thumbnail\n";
          status = 1;
        } else if (!writeFile(thumbnailPath, info->thumbnailData()->bytes())) {
          std::cerr << "dw-exif: " << thumbnailPath << ": cannot write: " << std::strerror(errno)
                    << "\n";
          status = 1;
        }
      }
    } catch (const dw::rt::EndOfDataError& e) {
      std::cerr << "dw-exif: " << file << ": EXIF data is cut short: " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}

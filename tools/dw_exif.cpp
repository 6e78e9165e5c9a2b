// dw-exif: prints the EXIF metadata that dw::exif::ExifInfo reads from JPEG files.
//
//   dw-exif [--json] [--thumbnail FILE] JPEG...
//
// One line per entry (directory, tag id, name, type, count, value) and the thumbnail's size;
// --json prints the same as one JSON document per file (one per line); --thumbnail writes the
// thumbnail's bytes of the one JPEG given; --help explains all this. Texts in the line form are
// quoted with control characters escaped, so a value cannot forge a line; the JSON form writes
// bytes of a file name that are not UTF-8 as U+FFFD. Every failure gets one message on stderr and
// the exit status tells its kind (see EXIT_* below); the worst kind among the files wins.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dwkit/exif/exif_info.h"
#include "dwkit/exif/internal/jpeg_segments.h"
#include "dwkit/runtime/files/byte_buffer.h"

namespace {

using dw::exif::IFD;
using dw::exif::Value;

constexpr std::size_t MAX_LINE_VALUES = 64;  // longer arrays are cut in line output

// Exit statuses, from best to worst.
constexpr int EXIT_OK = 0;
constexpr int EXIT_NO_EXIF = 1;     // a file cannot be read or holds no EXIF (or no thumbnail)
constexpr int EXIT_USAGE = 2;       // wrong arguments
constexpr int EXIT_BAD_EXIF = 3;    // a file's EXIF block is cut short or claims too much
constexpr int EXIT_UNEXPECTED = 4;  // anything else: out of memory, failed output, ...

// `text` (UTF-8, or not: bytes that are not become U+FFFD) for one line of output: backslash,
// the quote, every control character (C0, DEL, C1) and the Unicode line and paragraph
// separators escaped, so that it can neither end the line nor move the terminal's cursor.
std::string escapeForLine(std::string_view text) {
  const std::string valid =
      dw::rt::decodeUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  std::string out;
  out.reserve(valid.size());
  char hex[8];
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else if (c == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: the C1 controls (a continuation byte follows 0xC2, so it is >= 0x80).
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(valid[++i]));
      out += hex;
    } else if (c == 0xE2 && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(valid[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(valid[i + 2]) == 0xA9)) {
      // U+2028 and U+2029, the line and paragraph separators: readers that split on Unicode
      // line breaks would take them for the end of a line.
      out += static_cast<unsigned char>(valid[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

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

// JSON is written as it goes rather than built as a document first: a value of millions of
// items would otherwise cost tens of bytes of document per byte of the photo.

// `text` as a JSON string; bytes that are not UTF-8 (only a file name can have them) become
// U+FFFD.
std::string jsonText(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <typename T>
void writeJsonScalar(std::ostream& out, const T& v) {
  if constexpr (std::is_same_v<T, dw::exif::URational> || std::is_same_v<T, dw::exif::SRational>) {
    out << '[' << v.numerator << ',' << v.denominator << ']';
  } else if constexpr (std::is_floating_point_v<T>) {
    // JSON has no infinities nor not-a-number: those are written as texts.
    if (std::isnan(v)) {
      out << "\"NaN\"";
    } else if (std::isinf(v)) {
      out << (v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    } else {
      out << nlohmann::json(v).dump();
    }
  } else {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, +v);
    out.write(buffer, result.ptr - buffer);
  }
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

void writeJsonValue(std::ostream& out, const Value& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out << "null";
        } else if constexpr (std::is_same_v<T, std::string>) {
          out << jsonText(v);
        } else if constexpr (IsVector<T>::value) {
          out << '[';
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) {
              out << ',';
            }
            writeJsonScalar(out, v[i]);
          }
          out << ']';
        } else {
          writeJsonScalar(out, v);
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
    // Only the values printed are formatted, however long the array.
    const std::string head = std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (IsVector<T>::value) {
            return Value(T(v.begin(), v.begin() + MAX_LINE_VALUES)).toString();
          } else {
            return {};
          }
        },
        value.storage());
    return head + " ... (" + std::to_string(value.size()) + " values)";
  }
  if (value.isText()) {
    return "\"" + escapeForLine(value.toString()) + "\"";
  }
  return value.toString();
}

// Whether a file's output has begun and not ended: a failure in between (out of memory while
// decoding a value) ends the line, so that the next file's output starts on a line of its own.
bool s_outputOpen = false;

void printLines(const std::string& file, const dw::exif::ExifInfo& info) {
  s_outputOpen = true;
  std::cout << escapeForLine(file) << ": byte order "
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
  s_outputOpen = false;
}

// One JSON document on one line, its members in name order: byteOrder, directories (by name),
// file, thumbnailLength; in each entry count, name, original (only when it differs from the
// decoded value), tag, type, typeName, value.
void printJson(const std::string& file, const dw::exif::ExifInfo& info) {
  std::ostream& out = std::cout;
  s_outputOpen = true;
  out << "{\"byteOrder\":"
      << (info.tiffHeader()->endian() == dw::rt::Endian::LITTLE ? "\"II\"" : "\"MM\"")
      << ",\"directories\":{";
  const dw::exif::IFDSet& set = *info.ifds();
  const Directory byName[] = {{"exif", set.exif()},
                              {"gps", set.gps()},
                              {"interoperability", set.interoperability()},
                              {"primary", set.primary()},
                              {"thumbnail", set.thumbnail()}};
  bool firstDirectory = true;
  for (const Directory& d : byName) {
    if (!d.ifd) {
      continue;
    }
    out << (firstDirectory ? "" : ",") << jsonText(d.name) << ":[";
    firstDirectory = false;
    bool firstEntry = true;
    for (const dw::exif::IFDEntry& entry : d.ifd->entries()) {
      out << (firstEntry ? "" : ",") << "{\"count\":" << entry.numData()
          << ",\"name\":" << jsonText(entry.tagName());
      firstEntry = false;
      if (&entry.data() != &entry.originalData()) {
        out << ",\"original\":";
        writeJsonValue(out, entry.originalData());
      }
      out << ",\"tag\":" << entry.tagID() << ",\"type\":" << entry.typeID()
          << ",\"typeName\":" << jsonText(typeName(entry)) << ",\"value\":";
      writeJsonValue(out, entry.data());
      out << '}';
    }
    out << ']';
  }
  out << "},\"file\":" << jsonText(file) << ",\"thumbnailLength\":";
  if (info.thumbnailData()) {
    out << info.thumbnailData()->length();
  } else {
    out << "null";
  }
  out << "}\n";
  s_outputOpen = false;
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

constexpr const char* USAGE = "usage: dw-exif [--json] [--thumbnail FILE] JPEG...\n";

int usage() {
  std::cerr << USAGE << "Try dw-exif --help.\n";
  return EXIT_USAGE;
}

int help() {
  std::cout << USAGE << R"(
Prints the EXIF metadata of each JPEG: its byte order, then one line per entry of the primary,
exif, gps, interoperability and thumbnail directories (directory, tag id, name, type, count,
value) and the size of the embedded thumbnail. Texts are quoted, with backslash, quote and
control characters escaped; arrays longer than 64 values are cut.

  --json            one JSON document per file and line instead
  --thumbnail FILE  also write the thumbnail's bytes to FILE (one JPEG only)
  --help            this text
  --                the arguments after it are files

Exit status: 0 all went well; 1 a file could not be read or has no EXIF data (or no thumbnail);
2 wrong usage; 3 a file's EXIF data is cut short (its Exif segment too) or malformed; 4 another
failure (out of memory, output that could not be written).
)";
  return EXIT_OK;
}

void fail(int* status, int kind, const std::string& file, const std::string& message) {
  std::cerr << "dw-exif: " << escapeForLine(file) << ": " << message << "\n";
  *status = std::max(*status, kind);
}

// Reads, parses and prints one file; a failure raises *status to its kind.
void processFile(const std::string& file, bool json, const std::string& thumbnailPath,
                 int* status) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readFile(file, &bytes, &error)) {
    fail(status, EXIT_NO_EXIF, file, "cannot read: " + error);
    return;
  }
  dw::rt::ByteBuffer buffer = dw::rt::ByteBuffer::view(bytes);
  std::optional<dw::exif::ExifInfo> info;
  try {
    info = dw::exif::internal::readJpegExif(buffer);
  } catch (const dw::rt::EndOfDataError& e) {
    fail(status, EXIT_BAD_EXIF, file,
         std::string("EXIF data is cut short or malformed: ") + e.what());
    return;
  }
  if (!info) {
    fail(status, EXIT_NO_EXIF, file, "no EXIF data");
    return;
  }
  if (!info->ifds()) {
    // An Exif segment is there, but its length claims more bytes than the file holds (a cut
    // download, for instance): EXIF cut short, not a photo without EXIF.
    fail(status, EXIT_BAD_EXIF, file,
         "EXIF data is cut short: the Exif segment ends past the end of the file");
    return;
  }
  if (json) {
    printJson(file, *info);
  } else {
    printLines(file, *info);
  }
  if (!thumbnailPath.empty()) {
    if (!info->thumbnailData()) {
      fail(status, EXIT_NO_EXIF, file, "no thumbnail");
    } else if (!writeFile(thumbnailPath, info->thumbnailData()->bytes())) {
      fail(status, EXIT_UNEXPECTED, thumbnailPath,
           std::string("cannot write: ") + std::strerror(errno));
    }
  }
}

int run(int argc, char** argv) {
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
      return help();
    } else if (arg == "--") {
      files.insert(files.end(), argv + i + 1, argv + argc);
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "dw-exif: unknown option " << escapeForLine(arg) << "\n";
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty() || (!thumbnailPath.empty() && files.size() != 1)) {
    return usage();
  }

  int status = EXIT_OK;
  for (const std::string& file : files) {
    try {
      processFile(file, json, thumbnailPath, &status);
    } catch (const std::bad_alloc&) {
      fail(&status, EXIT_UNEXPECTED, file, "out of memory");
    } catch (const std::exception& e) {
      fail(&status, EXIT_UNEXPECTED, file, std::string("failed: ") + e.what());
    }
    if (s_outputOpen) {
      std::cout << "\n";  // the failed file's output is cut off; its status says so
      s_outputOpen = false;
    }
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "dw-exif: cannot write the output\n";
    status = std::max(status, EXIT_UNEXPECTED);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "dw-exif: failed: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "dw-exif: failed\n";
  }
  return EXIT_UNEXPECTED;
}

// Conformance of dw-exif (and so of dw::exif::ExifInfo) with exiftool on the sample photos:
// every entry's directory, tag id, type and count, every value's bytes and the thumbnail's bytes.
// exiftool runs at test time; the test skips when it or the samples are absent.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dwkit/exif/exif_info.h"
#include "dwkit/exif/internal/byte_writer.h"
#include "dwkit/runtime/files/byte_buffer.h"
#include "dwkit/runtime/testing/temp_dir.h"

// Runs the dw-exif executable as a child process and checks its exit status, its output and the
// thumbnail file it writes. For the sample photos, run() captures exiftool's verbose dump,
// parseExiftool() turns it into a Listing of raw entries, and expectedValue() decodes their bytes
// again to compare with the tool's JSON. The other tests mostly build small JPEGs with ByteWriter,
// tiffWithMake() and writeJpeg() in a temporary directory, then run the tool on them. One test
// also constructs ExifInfo in-process on the invalid samples. The tests share no state beyond the
// sample folder.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using dw::exif::internal::ByteWriter;
using Bytes = std::vector<std::uint8_t>;

struct ProcessResult {
  // Stays -1 when the pipe or the spawn fails or the child dies by a signal, so a crash can't be
  // mistaken for one of the tool's exit statuses.
  int status = -1;
  std::string out;
};

// Runs a program with an argument vector (no shell), capturing stdout; stderr is dropped.
ProcessResult run(const std::vector<std::string>& argv, bool searchPath) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order they are added: stdout must become a copy of the
  // write end before both original descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // These pointers refer to the strings in argv, which outlive the spawn call. The list must end
  // in a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = searchPath
                          ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                          : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end before reading. While a write end is open anywhere,
  // read() never returns 0 and the loop below would not finish.
  close(fds[1]);
  ProcessResult result;
  if (spawned != 0) {
    close(fds[0]);
    return result;
  }
  char buffer[65536];
  // The output is drained before waitpid(). A child that filled the pipe while the parent was
  // already waiting would block, and so would the parent.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      // A signal that interrupts the read is no end of output, so the read is repeated; another
      // error ends the loop with what has arrived so far.
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return false;
  }
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // Empty PATH entries are skipped instead of being taken as the current directory.
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

bool exiftoolAvailable() {
  return onPath("exiftool");
}

fs::path samplesDir() {
  return fs::path(DWKIT_TEST_DATA_DIR) / "exif-samples";
}

// Collects the .jpg files whose immediate parent folder is named "invalid", or those where it is
// not. The directory iterator throws when the folder is absent, so callers check that it exists
// first.
std::vector<fs::path> samples(bool invalid) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(samplesDir())) {
    const bool inInvalid = e.path().parent_path().filename() == "invalid";
    if (e.is_regular_file() && e.path().extension() == ".jpg" && inInvalid == invalid) {
      out.push_back(e.path());
    }
  }
  // Directory iteration has no defined order; sorting gives the same sequence on each run.
  std::sort(out.begin(), out.end());
  return out;
}

// One entry as exiftool lists it in its verbose dump.
struct Entry {
  std::uint16_t tag = 0;
  // The TIFF type number, or 0 for a format name that typeIdOf() does not know.
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint64_t size = 0;  // bytes of the value, as exiftool states them
  Bytes bytes;             // the value's bytes from the hex dump
};

struct Listing {
  std::string byteOrder;
  // A directory gets a key with its first parsed entry, so a missing key means that no entry was
  // listed for it. Entries keep the order of the dump, which the comparison by index relies on.
  std::map<std::string, std::vector<Entry>> directories;  // by our directory names
};

std::uint16_t typeIdOf(const std::string& format) {
  static const std::map<std::string, std::uint16_t> ids = {
      {"int8u", 1},  {"string", 2},  {"int16u", 3}, {"int32u", 4}, {"rational64u", 5},
      {"int8s", 6},  {"undef", 7},   {"int16s", 8}, {"int32s", 9}, {"rational64s", 10},
      {"float", 11}, {"double", 12}, {"ifd", 13}};
  const auto it = ids.find(format);
  return it == ids.end() ? 0 : it->second;
}

// Our name for an exiftool directory path, or "" for one that the walk does not read (maker
// notes, sub-directories found through other pointers, blocks of other segments).
std::string ourDirectory(const std::vector<std::string>& path) {
  const std::string joined = [&] {
    std::string s;
    for (const std::string& p : path) {
      s += "/" + p;
    }
    return s;
  }();
  // The whole path has to match, so a directory nested below one of these, or the same name under
  // another parent, yields "".
  if (joined == "/IFD0")
    return "primary";
  if (joined == "/IFD1")
    return "thumbnail";
  if (joined == "/IFD0/ExifIFD")
    return "exif";
  if (joined == "/IFD0/GPS")
    return "gps";
  if (joined == "/IFD0/ExifIFD/InteropIFD")
    return "interoperability";
  return "";
}

// Accepts lower-case digits alone and rejects the empty string, so text that passes can go to
// std::stoul without it throwing for lack of digits.
bool isHex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// Reads the unsigned decimal number at the front of `s` and drops it; false when there is none.
bool takeNumber(std::string_view& s, std::uint64_t* out) {
  std::size_t n = 0;
  *out = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    *out = *out * 10 + static_cast<std::uint64_t>(s[n] - '0');
    ++n;
  }
  s.remove_prefix(n);
  return n > 0;
}

// Leaves `s` untouched on a mismatch, which lets parseTagLine() chain calls with || and stop at
// the first part that does not fit.
bool takePrefix(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) {
    return false;
  }
  s.remove_prefix(prefix.size());
  return true;
}

// Parses "- Tag 0x010f (6 bytes, string[6]):" (and "... undef[4] read as int8u[4]):",
// "string[19,20]"); false for any other line.
bool parseTagLine(std::string_view s, Entry* e, std::string* format) {
  std::uint64_t size = 0, count = 0;
  // For "- Tag 0x010f (6 bytes, string[6]):" the steps below give tag 0x010f, size 6, format
  // "string" and count 6. On a false return `e` may already hold the tag, so the caller must
  // discard it.
  if (!takePrefix(s, "- Tag 0x") || s.size() < 4 || !isHex(s.substr(0, 4))) {
    return false;
  }
  e->tag = static_cast<std::uint16_t>(std::stoul(std::string(s.substr(0, 4)), nullptr, 16));
  s.remove_prefix(4);
  if (!takePrefix(s, " (") || !takeNumber(s, &size) || !takePrefix(s, " bytes, ")) {
    return false;
  }
  // The first bracket is the one that counts: "undef[4] read as int8u[4]" gives the stored format
  // "undef", not the one it was read as.
  const std::size_t bracket = s.find('[');
  if (bracket == std::string_view::npos) {
    return false;
  }
  *format = std::string(s.substr(0, bracket));
  s.remove_prefix(bracket + 1);
  // Reading stops at the first character that is no digit, so "string[19,20]" gives the count 19.
  if (!takeNumber(s, &count)) {
    return false;
  }
  e->size = size;
  e->count = static_cast<std::uint32_t>(count);
  e->type = typeIdOf(*format);
  return true;
}

Listing parseExiftool(const std::string& text) {
  Listing listing;
  std::vector<std::string> stack;  // directory names by depth
  // The entry that receives hex dump lines, or null. It points into a vector that may reallocate
  // when it grows, so it is cleared on each line that is not dump data and set again after each
  // insertion.
  Entry* current = nullptr;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t bodyAt = line.find_first_not_of(" |");
    if (bodyAt == std::string::npos) {
      current = nullptr;
      continue;
    }
    // The dump draws one '|' per nesting level in front of a line, so the bars before the text
    // give its depth.
    const std::size_t depth = std::count(line.begin(), line.begin() + bodyAt, '|');
    std::string_view body(line);
    body.remove_prefix(bodyAt);

    // A hex dump line of the current entry's value: "00b0: 43 61 6e 6f 6e 00   [Canon.]".
    const std::size_t colon = body.find(": ");
    // Without a current entry such a line belongs to a tag that was skipped, and its bytes must
    // not land in another entry.
    if (current && colon != std::string_view::npos && colon >= 4 && colon <= 8 &&
        isHex(body.substr(0, colon))) {
      std::stringstream hex{std::string(body.substr(colon + 2))};
      // Stops at the first token that is not two hex digits, which is where the text column
      // begins: the sample line above yields six bytes and ends at "[Canon.]".
      for (std::string byte; hex >> byte && byte.size() == 2 && isHex(byte);) {
        current->bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
      }
      continue;
    }
    current = nullptr;
    // Tests the unstripped line, so an indented line with the same words does not reset the path.
    if (line.starts_with("JPEG ")) {
      stack.clear();  // a new segment
    } else if (listing.byteOrder.empty() && body.starts_with("ExifByteOrder = ")) {
      // The value starts after the 16 characters of "ExifByteOrder = " and is two characters long.
      // The first one found is kept.
      listing.byteOrder = std::string(body.substr(16, 2));
    } else if (takePrefix(body, "+ [")) {
      // A heading at depth d replaces what was open at that depth or below. With IFD0 and GPS
      // open, a heading at depth 1 cuts the stack back to IFD0 and then adds its own name.
      stack.resize(std::min(depth, stack.size()));
      stack.emplace_back(body.substr(0, body.find(' ')));
    } else if (body.starts_with("- Tag 0x")) {
      // A tag at depth d belongs to the first d names on the stack. With no bar, or more bars than
      // open directories, it has no known owner.
      if (depth == 0 || depth > stack.size()) {
        continue;
      }
      const std::string name =
          ourDirectory(std::vector<std::string>(stack.begin(), stack.begin() + depth));
      Entry e;
      std::string format;
      if (name.empty() || !parseTagLine(body, &e, &format)) {
        continue;
      }
      // An unknown format is reported but the entry is still stored, so the entry counts compared
      // later don't shift.
      EXPECT_NE(e.type, 0) << "format " << format << " of tag " << e.tag << " in " << name;
      current = &listing.directories[name].emplace_back(std::move(e));
    }
  }
  return listing;
}

nlohmann::json jsonNumber(double v) {
  // JSON has no notation for these numbers, so they are expected as strings.
  if (std::isnan(v))
    return "NaN";
  if (std::isinf(v))
    return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

// The value the tool must print for an entry, decoded independently from exiftool's bytes.
nlohmann::json expectedValue(const Entry& e, dw::rt::Endian endian) {
  dw::rt::ByteBuffer b = dw::rt::ByteBuffer::view(e.bytes);
  b.setEndian(endian);
  if (e.type == 2) {
    // Text ends at the first NUL, or at the end of the bytes when there is none; anything after
    // the NUL is not expected in the output.
    const auto nul = std::find(e.bytes.begin(), e.bytes.end(), 0);
    return dw::rt::decodeUtf8(std::span<const std::uint8_t>(e.bytes.data(), nul - e.bytes.begin()));
  }
  // Decodes the element at the buffer's position and moves past it, so repeated calls walk through
  // an array.
  const auto one = [&]() -> nlohmann::json {
    switch (e.type) {
      case 1:
      case 7:
        return b.readUnsignedByte();
      case 3:
        return b.readUnsignedShort();
      case 4:
        return b.readUnsignedInt();
      case 5: {
        // The numerator is stored first, so it is read into its own variable before the
        // denominator.
        const std::uint32_t n = b.readUnsignedInt();
        return nlohmann::json::array({n, b.readUnsignedInt()});
      }
      case 6:
        return b.readByte();
      case 8:
        return b.readShort();
      case 9:
        return b.readInt();
      case 10: {
        const std::int32_t n = b.readInt();
        return nlohmann::json::array({n, b.readInt()});
      }
      case 11:
        return jsonNumber(b.readFloat());
      case 12:
        return jsonNumber(b.readDouble());
    }
    return nullptr;
  };
  // A single element is expected bare, not as an array of one. One rational is thus [n, d], three
  // are an array of three such pairs, and a count of 0 gives an empty array.
  if (e.count == 1) {
    return one();
  }
  nlohmann::json array = nlohmann::json::array();
  for (std::uint32_t i = 0; i < e.count; ++i) {
    array.push_back(one());
  }
  return array;
}

// Returns no bytes when the file can't be opened, so a thumbnail that was never written shows up
// as a mismatch.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DwExif, AgreesWithExiftoolOnTheSamplePhotos) {
  if (!fs::exists(samplesDir())) {
    GTEST_SKIP() << "no samples in " << samplesDir();
  }
  if (!exiftoolAvailable()) {
    GTEST_SKIP() << "exiftool is not on PATH";
  }
  dw::rt::testing::TempDir temp;
  const std::string thumbnailFile = temp.path() + "/thumbnail.jpg";
  int compared = 0;
  int entriesCompared = 0;
  int thumbnailsCompared = 0;
  for (const fs::path& photo : samples(false)) {
    SCOPED_TRACE(photo.string());
    const ProcessResult tool = run({DW_EXIF_TOOL, "--json", photo.string()}, false);
    const Listing expected = parseExiftool(run({"exiftool", "-v5", photo.string()}, true).out);
    // Nothing found in the directories we read: the tool has to report the same through status 1,
    // and the photo is not counted as compared.
    if (expected.directories.empty()) {
      EXPECT_EQ(tool.status, 1) << "no EXIF for exiftool";
      continue;
    }
    // Fatal, because parsing the output of a failed run as JSON would throw.
    ASSERT_EQ(tool.status, 0) << tool.out;
    const nlohmann::json doc = nlohmann::json::parse(tool.out);
    EXPECT_EQ(doc["byteOrder"], expected.byteOrder);
    const dw::rt::Endian endian =
        expected.byteOrder == "II" ? dw::rt::Endian::LITTLE : dw::rt::Endian::BIG;

    for (const char* name : {"primary", "exif", "gps", "interoperability", "thumbnail"}) {
      SCOPED_TRACE(name);
      const auto found = expected.directories.find(name);
      if (found == expected.directories.end()) {
        // Presence is checked both ways: a directory that exiftool does not list must be absent
        // from the tool's document too.
        EXPECT_FALSE(doc["directories"].contains(name));
        continue;
      }
      ASSERT_TRUE(doc["directories"].contains(name));
      const nlohmann::json& ours = doc["directories"][name];
      const std::vector<Entry>& theirs = found->second;
      // Must be fatal, since the loop below indexes both lists with the same i.
      ASSERT_EQ(ours.size(), theirs.size());
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        const Entry& e = theirs[i];
        const nlohmann::json& o = ours[i];
        SCOPED_TRACE(o.dump().substr(0, 200));
        EXPECT_EQ(o["tag"], e.tag);
        EXPECT_EQ(o["type"], e.type);
        EXPECT_EQ(o["count"], e.count);
        if (e.type == 13) {
          // The TIFF type "IFD" (13) is not one of the twelve: listed with no value.
          EXPECT_TRUE(o["value"].is_null());
          continue;
        }
        // The stated size and the dumped bytes come from different lines, so this catches a
        // shortened dump before expectedValue() reads past its end.
        ASSERT_EQ(e.bytes.size(), e.size) << "exiftool's dump is incomplete";
        // Where the tool gives an "original" beside the value, that is the one to match against
        // exiftool's raw bytes.
        const nlohmann::json& value = o.contains("original") ? o["original"] : o["value"];
        EXPECT_EQ(value, expectedValue(e, endian));
        ++entriesCompared;
      }
    }

    // The thumbnail's bytes.
    fs::remove(thumbnailFile);
    // The previous photo's thumbnail has just been deleted, so a run that writes nothing can't
    // pass on an old file.
    const ProcessResult thumb =
        run({DW_EXIF_TOOL, "--thumbnail", thumbnailFile, photo.string()}, false);
    const std::string theirThumbnail =
        run({"exiftool", "-b", "-ThumbnailImage", photo.string()}, true).out;
    if (theirThumbnail.empty()) {
      EXPECT_TRUE(doc["thumbnailLength"].is_null());
      EXPECT_EQ(thumb.status, 1);
    } else {
      EXPECT_EQ(thumb.status, 0);
      const Bytes ours = readFile(thumbnailFile);
      EXPECT_EQ(std::string(ours.begin(), ours.end()), theirThumbnail);
      ++thumbnailsCompared;
    }
    ++compared;
  }
  // Fails the test when the sample folder exists but yielded no photo with EXIF to compare.
  EXPECT_GT(compared, 0);
  RecordProperty("photos", compared);
  RecordProperty("entries", entriesCompared);
  RecordProperty("thumbnails", thumbnailsCompared);
}

// Broken photos end in an empty result or the end-of-data error: no crash, no hang, no other
// error.
TEST(DwExif, InvalidPhotosEndEmptyOrInEndOfData) {
  if (!fs::exists(samplesDir())) {
    GTEST_SKIP() << "no samples in " << samplesDir();
  }
  for (const fs::path& photo : samples(true)) {
    SCOPED_TRACE(photo.string());
    const Bytes bytes = readFile(photo);
    for (const bool validate : {true, false}) {
      dw::rt::ByteBuffer buffer = dw::rt::ByteBuffer::view(bytes);
      // Without validation reading starts at position 4, which in a file laid out as by
      // writeJpeg() is just past the start-of-image and APP1 markers.
      if (!validate) {
        buffer.setPosition(4);
      }
      try {
        // An exception other than EndOfDataError leaves the test body and fails the test.
        const dw::exif::ExifInfo info(buffer, validate);
        EXPECT_FALSE(info.ifds());
      } catch (const dw::rt::EndOfDataError&) {
      }
    }
    const ProcessResult tool = run({DW_EXIF_TOOL, photo.string()}, false);
    // Leaves out 2, the status for wrong usage, and -1, which run() gives for death by a signal.
    EXPECT_TRUE(tool.status == 0 || tool.status == 1 || tool.status == 3) << tool.status;
  }
}

// Writes a JPEG whose APP1 Exif segment holds the little-endian TIFF block `tiff`.
void writeJpeg(const std::string& path, const ByteWriter& tiff) {
  ByteWriter j(dw::rt::Endian::BIG);
  // JPEG lengths are big-endian whatever the byte order of the TIFF block, and count their own 2
  // bytes and the 6 of the Exif header. A 26-byte block gives 34. The block may have at most
  // 65,527 bytes, or the 16-bit length wraps.
  j.raw({0xFF, 0xD8, 0xFF, 0xE1}).u16(static_cast<std::uint16_t>(2 + 6 + tiff.size()));
  // The explicit length keeps the two NULs, which a plain C string would lose.
  j.text(std::string("Exif\0\0", 6)).text(std::string(tiff.bytes().begin(), tiff.bytes().end()));
  j.raw({0xFF, 0xD9});
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // tool opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(j.bytes().data()),
             static_cast<std::streamsize>(j.size()));
}

// A TIFF block whose primary directory holds one ASCII Make value with the bytes of `make`.
ByteWriter tiffWithMake(std::string_view make) {
  ByteWriter t(dw::rt::Endian::LITTLE);
  t.raw({0x49, 0x49}).u16(42).u32(8);
  const auto count = static_cast<std::uint32_t>(make.size() + 1);
  t.u16(1).u16(0x010f).u16(2).u32(count);
  // TIFF stores a value of up to 4 bytes in the entry's own offset field, padded with zeros. "Cam"
  // and its NUL fill the 4 bytes exactly.
  if (count <= 4) {
    t.text(make).u8(0);
    for (std::uint32_t i = count; i < 4; ++i) {
      t.u8(0);
    }
    return t.u32(0);
  }
  // A longer value follows the directory: 8 header bytes, 2 for the entry count, 12 for the entry
  // and 4 for the next-directory offset make 26.
  t.u32(26).u32(0).text(make).u8(0);
  return t;
}

TEST(DwExif, ExitStatusTellsTheKindOfFailure) {
  dw::rt::testing::TempDir temp;
  const std::string noExif = temp.path() + "/plain.jpg";
  std::ofstream(noExif, std::ios::binary) << std::string("\xFF\xD8\xFF\xD9", 4);
  const std::string good = temp.path() + "/good.jpg";
  writeJpeg(good, tiffWithMake("Cam"));
  // Cut short: the Make value's offset lies past the end.
  ByteWriter cutTiff(dw::rt::Endian::LITTLE);
  cutTiff.raw({0x49, 0x49}).u16(42).u32(8);
  // The block ends after exactly 26 bytes, so the offset 26 already points at its end and none of
  // the 100 bytes exist.
  cutTiff.u16(1).u16(0x010f).u16(2).u32(100).u32(26).u32(0);
  const std::string cut = temp.path() + "/cut.jpg";
  writeJpeg(cut, cutTiff);
  // 4,900 UNDEFINED values of 60,000 bytes each, all at offset 0 of a 60 KB block: 290 MB if
  // each were decoded.
  ByteWriter overlapTiff(dw::rt::Endian::LITTLE);
  overlapTiff.raw({0x49, 0x49}).u16(42).u32(8).u16(4900);
  for (int i = 0; i < 4900; ++i) {
    // The tags ascend without repeating and stay within 16 bits: the last is 0xa500 + 4899 =
    // 0xb823.
    overlapTiff.u16(static_cast<std::uint16_t>(0xa500 + i)).u16(7).u32(60000).u32(0);
  }
  overlapTiff.u32(0);
  const std::string overlap = temp.path() + "/overlap.jpg";
  writeJpeg(overlap, overlapTiff);
  // A download cut off inside the Exif segment: its length claims bytes the file lacks, after
  // an APP0 segment or right after the start-of-image marker.
  std::string truncated;
  {
    std::ifstream in(good, std::ios::binary);
    truncated.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // good.jpg has 40 bytes and its segment runs to byte 38. The 30 that remain end inside the
  // directory entry, just before its value field.
  truncated.resize(truncated.size() - 10);
  const std::string cutSegment = temp.path() + "/cut-segment.jpg";
  std::ofstream(cutSegment, std::ios::binary) << truncated;
  const std::string cutAfterApp0 = temp.path() + "/cut-after-app0.jpg";
  // The APP0 length of 4 covers itself and two zero bytes. The copy drops the first two bytes of
  // `truncated`, as the start-of-image marker is already written.
  std::ofstream(cutAfterApp0, std::ios::binary)
      << std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8) << truncated.substr(2);
  struct Case {
    std::vector<std::string> args;
    // As the cases show: 0 for success or help, 1 for a file without a result, 2 for wrong usage,
    // 3 for data that ends too early.
    int status;
  };
  const Case cases[] = {
      {{good}, 0},
      {{"--json", good}, 0},
      {{"--help"}, 0},
      {{temp.path() + "/missing.jpg"}, 1},
      {{temp.path()}, 1},  // a directory
      {{noExif}, 1},
      {{"--json", noExif}, 1},
      {{"--thumbnail", temp.path() + "/t.jpg", good}, 1},  // no thumbnail
      {{}, 2},
      {{"--bogus", noExif}, 2},
      {{"--thumbnail"}, 2},
      {{"--thumbnail", temp.path() + "/t.jpg", noExif, noExif}, 2},
      {{cut}, 3},
      {{cutSegment}, 3},
      {{"--json", cutAfterApp0}, 3},
      {{"--json", overlap}, 3},
      {{overlap}, 3},
      {{good, cut, noExif}, 3},  // the worst kind among the files
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{DW_EXIF_TOOL};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run(argv, false).status, c.status);
  }
  // run() discards stderr, so this also requires the help text to go to stdout.
  EXPECT_NE(run({DW_EXIF_TOOL, "--help"}, false).out.find("usage: dw-exif"), std::string::npos);
}

TEST(DwExif, LineFormEscapesControlCharacters) {
  dw::rt::testing::TempDir temp;
  struct Case {
    const char* name;
    std::string make;
    // The expected text includes the surrounding quotes.
    std::string printed;
  };
  const Case cases[] = {
      {"a forged line", "Cam\nprimary 0x0110 Model ASCII 4 \"X\"",
       R"("Cam\nprimary 0x0110 Model ASCII 4 \"X\"")"},
      {"carriage return and tab", "a\rb\tc", R"("a\rb\tc")"},
      {"terminal escape and DEL", "\x1b[2Jx\x7f", R"("\x1b[2Jx\x7f")"},
      {"a C1 control (U+009B)", "a\xc2\x9b", R"("a\u009b")"},
      {"backslash", "C:\\cam", R"("C:\\cam")"},
      {"Unicode line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c",
       R"("a\u2028b\u2029c")"},
      {"printable UTF-8 stays", "K\xc3\xa4mera", "\"K\xc3\xa4mera\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = temp.path() + "/make.jpg";
    writeJpeg(file, tiffWithMake(c.make));
    const ProcessResult tool = run({DW_EXIF_TOOL, file}, false);
    ASSERT_EQ(tool.status, 0);
    // The byte order line, the one entry and the thumbnail line: nothing forged.
    EXPECT_EQ(std::count(tool.out.begin(), tool.out.end(), '\n'), 3) << tool.out;
    // The printed count is in bytes and includes the NUL: the 6 bytes of C:\cam are listed as 7.
    // The newlines on both sides pin the entry to a whole line.
    EXPECT_NE(tool.out.find("\nprimary 0x010f Make ASCII " + std::to_string(c.make.size() + 1) +
                            " " + c.printed + "\n"),
              std::string::npos)
        << tool.out;
  }
}

TEST(DwExif, FileNamesThatAreNotUtf8) {
  dw::rt::testing::TempDir temp;
  const std::string file = temp.path() + "/caf\xe9\n.jpg";  // Latin-1 and a newline
  writeJpeg(file, tiffWithMake("Cam"));
  const ProcessResult json = run({DW_EXIF_TOOL, "--json", file}, false);
  ASSERT_EQ(json.status, 0) << json.out;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  // The byte 0xE9 is not valid UTF-8 here and becomes U+FFFD, while the newline survives the JSON
  // round trip as a real newline.
  EXPECT_EQ(doc["file"], temp.path() + "/caf\xef\xbf\xbd\n.jpg");  // U+FFFD
  const ProcessResult lines = run({DW_EXIF_TOOL, file}, false);
  ASSERT_EQ(lines.status, 0);
  // The line form writes the newline as a backslash and an n, so the file name can't break its
  // line in two.
  EXPECT_TRUE(lines.out.starts_with(temp.path() + "/caf\xef\xbf\xbd\\n.jpg: byte order II\n"))
      << lines.out;
}

TEST(DwExif, LongValuesArePrintedWithinAFewTimesTheFileSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#else
  if (!onPath("prlimit")) {
    GTEST_SKIP() << "prlimit is not on PATH";
  }
  // A 4 MiB block whose two UNDEFINED values each cover nearly all of it: 8 MiB of bytes to
  // print, as 8 million numbers. Both forms must print them within 128 MiB of address space; a document
  // built in memory first would need tens of bytes per number.
  dw::rt::testing::TempDir temp;
  constexpr std::uint32_t BLOCK = 4 * 1024 * 1024;
  ByteWriter t(dw::rt::Endian::LITTLE);
  t.raw({0x49, 0x49}).u16(42).u32(8).u16(2);
  // Comes to 38, so COUNT is 4,194,266. Both entries point at the same bytes.
  constexpr std::uint32_t VALUES = 8 + 2 + 2 * 12 + 4;  // right after the directory
  constexpr std::uint32_t COUNT = BLOCK - VALUES;
  t.u16(0x9000).u16(7).u32(COUNT).u32(VALUES);
  t.u16(0x9001).u16(7).u32(COUNT).u32(VALUES).u32(0);
  // The literal is split before "Exif" because a hex escape takes in every hex digit that follows,
  // and E is one.
  std::string bytes("\xFF\xD8\xFF\xE1\xFF\xFF" "Exif\0\0", 12);  // the length is not checked
  bytes.append(t.bytes().begin(), t.bytes().end());
  // Fills the rest of the block with 7, so each printed element is a 7 and the expected array is
  // easy to build.
  bytes.resize(12 + BLOCK, '\x07');
  const std::string file = temp.path() + "/long.jpg";
  std::ofstream(file, std::ios::binary) << bytes;
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "lines");
    // prlimit applies the 128 MiB limit to the tool it starts, so the test process itself can hold
    // the large output.
    std::vector<std::string> argv{"prlimit", "--as=134217728", DW_EXIF_TOOL};
    if (json) {
      argv.push_back("--json");
    }
    argv.push_back(file);
    const ProcessResult tool = run(argv, true);
    ASSERT_EQ(tool.status, 0);
    if (json) {
      // Checked without building the document here either: valid JSON, both arrays whole.
      EXPECT_TRUE(nlohmann::json::accept(tool.out));
      std::string array = "\"value\":[7";
      for (std::uint32_t i = 1; i < COUNT; ++i) {
        array += ",7";
      }
      // The closing brackets make a shortened or overlong array fail to match.
      array += "]}";
      const std::size_t first = tool.out.find(array);
      // Fatal, because the second search starts from this position. It begins behind the first
      // match, so one array can't count for both entries.
      ASSERT_NE(first, std::string::npos);
      EXPECT_NE(tool.out.find(array, first + array.size()), std::string::npos);
    } else {
      // The line form abbreviates a long value and states its total number of elements at the end
      // of the line.
      EXPECT_NE(tool.out.find(" ... (" + std::to_string(COUNT) + " values)\n"),
                std::string::npos);
    }
  }
#endif
}

}  // namespace

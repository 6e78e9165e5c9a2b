// Speed of the EXIF reader on the sample photos, parsed from memory (the files are loaded and
// their Exif segments located before timing):
//   BM_ExifInfo       the full parse: names, values, properties, thumbnail, from a buffer that
//                     owns the file's bytes (the result shares them, as the app's loader does);
//   BM_ExifInfoFromView  the same from a view of the bytes, which the result must copy from;
//   BM_ReferenceWalk  a bare bounds-checked walk of the same directories that only reads the
//                     12-byte entry headers and allocates nothing: the floor to compare with;
//   BM_LookUpEveryEntryOfALargeDirectory  a crafted primary directory of 65,535 entries with
//                     distinct ids, each entry looked up by id and by name and each property
//                     read: the lookups must not cost the square of the entry count.
// The "per_file" counter is the time per photo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "dwkit/exif/exif_info.h"
#include "dwkit/exif/internal/jpeg_segments.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
  std::vector<std::uint8_t> bytes;
  std::uint64_t segment;  // position of the Exif APP1 length field
  std::shared_ptr<const std::vector<std::uint8_t>> shared;  // the same bytes, for owning buffers
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> loaded = [] {
    std::vector<Sample> out;
    const fs::path dir = fs::path(DWKIT_TEST_DATA_DIR) / "exif-samples";
    if (!fs::exists(dir)) {
      return out;
    }
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().extension() == ".jpg") {
        paths.push_back(e.path());
      }
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
      std::ifstream in(p, std::ios::binary);
      Sample s{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, 0, {}};
      if (const auto at = dw::exif::internal::findExifSegment(s.bytes)) {
        s.segment = *at;
        s.shared = std::make_shared<const std::vector<std::uint8_t>>(s.bytes);
        out.push_back(std::move(s));
      }
    }
    return out;
  }();
  return loaded;
}

void perFile(benchmark::State& state, std::size_t files) {
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["files"] = static_cast<double>(files);
}

// Touches every entry's name and decoded value, so the cost of building entries and values that
// the parse leaves to first access is measured too.
void readEveryEntry(const dw::exif::ExifInfo& info) {
  if (!info.ifds()) {
    return;
  }
  const dw::exif::IFDSet& set = *info.ifds();
  for (const auto* ifd :
       {&set.primary(), &set.exif(), &set.gps(), &set.thumbnail(), &set.interoperability()}) {
    if (!*ifd) {
      continue;
    }
    for (const dw::exif::IFDEntry& entry : (*ifd)->entries()) {
      benchmark::DoNotOptimize(entry.tagName().data());
      benchmark::DoNotOptimize(&entry.data());
    }
  }
}

void parseAll(benchmark::State& state, bool fromView, bool readAll = false) {
  const std::vector<Sample>& all = samples();
  if (all.empty()) {
    state.SkipWithError("no samples");
    return;
  }
  for (auto _ : state) {
    for (const Sample& s : all) {
      dw::rt::ByteBuffer buffer =
          fromView ? dw::rt::ByteBuffer::view(s.bytes) : dw::rt::ByteBuffer::shared(s.shared);
      try {
        if (s.segment == 4) {
          const dw::exif::ExifInfo info(buffer, true);
          benchmark::DoNotOptimize(&info);
          if (readAll) {
            readEveryEntry(info);
          }
        } else {
          buffer.setPosition(s.segment);
          const dw::exif::ExifInfo info(buffer, false);
          benchmark::DoNotOptimize(&info);
          if (readAll) {
            readEveryEntry(info);
          }
        }
      } catch (const dw::rt::EndOfDataError&) {
      }
    }
  }
  perFile(state, all.size());
}

void BM_ExifInfo(benchmark::State& state) {
  parseAll(state, false);
}

void BM_ExifInfoFromView(benchmark::State& state) {
  parseAll(state, true);
}

void BM_ExifInfoReadEveryEntry(benchmark::State& state) {
  parseAll(state, false, true);
}

// The floor: the same framing checks and the same five directories through the same
// bounds-checked byte buffer, reading each entry's 12 bytes and nothing else.
struct Found {
  std::uint32_t exif = 0, gps = 0, interop = 0, thumbOffset = 0, thumbLength = 0, next = 0;
  std::uint64_t sum = 0;
};

void walkDirectory(dw::rt::ByteBuffer& b, std::uint64_t base, std::uint64_t offset, Found* f) {
  b.setPosition(base + offset);
  const std::uint32_t count = b.readUnsignedShort();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t tag = b.readUnsignedShort();
    const std::uint32_t type = b.readUnsignedShort();
    const std::uint32_t n = b.readUnsignedInt();
    std::uint32_t value;
    if (n == 1 && type == 3) {
      value = b.readUnsignedShort();
      b.skip(2);
    } else {
      value = b.readUnsignedInt();
    }
    f->sum += tag + type + n + value;
    if (n == 1 && (type == 3 || type == 4)) {
      switch (tag) {
        case 0x8769:
          f->exif = value;
          break;
        case 0x8825:
          f->gps = value;
          break;
        case 0xa005:
          f->interop = value;
          break;
        case 0x0201:
          f->thumbOffset = value;
          break;
        case 0x0202:
          f->thumbLength = value;
          break;
      }
    }
  }
  f->next = b.readUnsignedInt();
}

std::uint64_t referenceWalk(const Sample& s) {
  dw::rt::ByteBuffer b = dw::rt::ByteBuffer::view(s.bytes);
  b.setPosition(s.segment);
  const std::uint32_t length = b.readUnsignedShort();
  if (static_cast<std::int64_t>(length) - 2 > static_cast<std::int64_t>(b.bytesAvailable()) ||
      std::memcmp(b.readSpan(6).data(), "Exif\0\0", 6) != 0) {
    return 0;
  }
  const std::uint64_t base = b.position();
  b.setEndian(b.readUnsignedShort() == 0x4949 ? dw::rt::Endian::LITTLE : dw::rt::Endian::BIG);
  b.skip(2);
  Found primary, other;
  walkDirectory(b, base, b.readUnsignedInt(), &primary);
  std::uint64_t sum = primary.sum;
  if (primary.next) {
    walkDirectory(b, base, primary.next, &other);
    sum += other.sum + other.thumbOffset + other.thumbLength;
  }
  if (primary.exif) {
    walkDirectory(b, base, primary.exif, &other);
    if (other.interop) {
      walkDirectory(b, base, other.interop, &other);
    }
    sum += other.sum;
  }
  if (primary.gps) {
    walkDirectory(b, base, primary.gps, &other);
    sum += other.sum;
  }
  return sum;
}

void BM_ReferenceWalk(benchmark::State& state) {
  const std::vector<Sample>& all = samples();
  if (all.empty()) {
    state.SkipWithError("no samples");
    return;
  }
  for (auto _ : state) {
    for (const Sample& s : all) {
      try {
        benchmark::DoNotOptimize(referenceWalk(s));
      } catch (const dw::rt::EndOfDataError&) {
      }
    }
  }
  perFile(state, all.size());
}

void BM_LookUpEveryEntryOfALargeDirectory(benchmark::State& state) {
  // Header, then 65,535 LONG entries with ids 0 to 65,534 and the value 1, inline.
  constexpr std::uint32_t COUNT = 65535;
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0,
                                    'I',  'I',  42,   0,    8,    0,    0,   0,   COUNT & 0xFF,
                                    COUNT >> 8};
  for (std::uint32_t id = 0; id < COUNT; ++id) {
    const std::uint8_t entry[12] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                                    4, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    jpeg.insert(jpeg.end(), entry, entry + 12);
  }
  jpeg.insert(jpeg.end(), {0, 0, 0, 0, 0xFF, 0xD9});
  for (auto _ : state) {
    dw::rt::ByteBuffer buffer = dw::rt::ByteBuffer::view(jpeg);
    const dw::exif::ExifInfo info(buffer, true);
    const dw::exif::IFD& primary = *info.ifds()->primary();
    std::size_t found = 0;
    for (const dw::exif::IFDEntry& entry : primary.entries()) {
      found += primary.getEntryByTagID(entry.tagID()) != nullptr;
      found += primary.getEntryByTagName(entry.tagName()) != nullptr;
    }
    for (const std::string_view name : primary.propertyNames()) {
      found += primary.getProperty(name) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_ReferenceWalk)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExifInfo)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExifInfoFromView)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExifInfoReadEveryEntry)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_LookUpEveryEntryOfALargeDirectory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

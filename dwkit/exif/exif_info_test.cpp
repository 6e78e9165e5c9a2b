#include "dwkit/exif/exif_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dwkit/exif/internal/byte_writer.h"
#include "dwkit/exif/internal/jpeg_segments.h"

namespace dw::exif {
namespace {

using internal::ByteWriter;
using rt::Endian;
using Bytes = std::vector<std::uint8_t>;

struct Layout {
  Endian endian = Endian::LITTLE;
  std::uint16_t byteOrder = 0;  // 0: "II" or "MM" after `endian`
  std::uint16_t mark = 42;
  std::uint32_t pad = 0;  // filler between the header and the primary directory
  bool exifPointer = true;
  std::uint16_t exifPointerType = TYPE_LONG;
  std::uint32_t exifPointerCount = 1;
  bool thumbnailDirectory = true;  // false: the primary's next-directory offset is 0
  bool thumbnailLength = true;
  std::uint32_t thumbnailLengthValue = 4;
  bool app0First = false;
  int app1LengthDelta = 0;  // added to the correct APP1 length
};

struct Framing {
  bool app0First = false;
  int app1LengthDelta = 0;  // added to the correct APP1 length
  bool endOfImage = true;   // FF D9 after the segment
};

// A JPEG whose APP1 Exif segment holds the TIFF block `tiff` (its header at position 12, or 22
// after an APP0 segment).
Bytes jpegOf(const ByteWriter& tiff, const Framing& f) {
  ByteWriter j(Endian::BIG);
  j.raw({0xFF, 0xD8});
  if (f.app0First) {
    j.raw({0xFF, 0xE0}).u16(16).text("JFIF").raw({0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  }
  j.raw({0xFF, 0xE1}).u16(static_cast<std::uint16_t>(2 + 6 + tiff.size() + f.app1LengthDelta));
  j.text(std::string("Exif\0\0", 6));
  j.text(std::string(tiff.bytes().begin(), tiff.bytes().end()));
  if (f.endOfImage) {
    j.raw({0xFF, 0xD9});
  }
  return j.bytes();
}

// A JPEG with APP1 Exif holding primary, exif, gps, interoperability and thumbnail directories
// and a 4-byte thumbnail. Offsets inside the TIFF block are fixed; see the comments.
Bytes makeJpeg(const Layout& o) {
  const std::uint32_t p = o.pad;
  const std::uint32_t PRIMARY = 8 + p, EXIF = 50 + p, GPS = 92 + p, INTEROP = 110 + p,
                      THUMB = 128 + p, RATIONAL = 158 + p, LATITUDE = 166 + p, THUMB_DATA = 190 + p;
  ByteWriter t(o.endian);
  const std::uint16_t order =
      o.byteOrder ? o.byteOrder : (o.endian == Endian::LITTLE ? 0x4949 : 0x4D4D);
  t.u8(order >> 8).u8(order & 0xFF).u16(o.mark).u32(PRIMARY);
  for (std::uint32_t i = 0; i < p; ++i) {
    t.u8(0xFF);  // reading a directory here would announce 0xFFFF entries
  }
  // primary: Make "Cam" inline, ExifIFDPointer, GPSInfoIFDPointer
  t.u16(3);
  t.u16(0x010f).u16(TYPE_ASCII).u32(4).text("Cam").u8(0);
  if (o.exifPointer) {
    t.u16(0x8769).u16(o.exifPointerType).u32(o.exifPointerCount).u32(EXIF);
  } else {
    t.u16(0x0131).u16(TYPE_ASCII).u32(2).text("x").u8(0).u16(0);  // Software "x" instead
  }
  t.u16(0x8825).u16(TYPE_LONG).u32(1).u32(GPS);
  t.u32(o.thumbnailDirectory ? THUMB : 0);
  // exif: ExposureTime 1/160, InteroperabilityIFDPointer, Flash 0
  t.u16(3);
  t.u16(0x829a).u16(TYPE_RATIONAL).u32(1).u32(RATIONAL);
  t.u16(0xa005).u16(TYPE_LONG).u32(1).u32(INTEROP);
  t.u16(0x9209).u16(TYPE_SHORT).u32(1).u16(0).u16(0);
  t.u32(0);
  // gps: GPSLatitude 40/1 30/2 1/4
  t.u16(1).u16(0x0002).u16(TYPE_RATIONAL).u32(3).u32(LATITUDE).u32(0);
  // interoperability: InteroperabilityIndex "R98"
  t.u16(1).u16(0x0001).u16(TYPE_ASCII).u32(4).text("R98").u8(0).u32(0);
  // thumbnail: JPEGInterchangeFormat, JPEGInterchangeFormatLength (or Orientation 1)
  t.u16(2).u16(0x0201).u16(TYPE_LONG).u32(1).u32(THUMB_DATA);
  if (o.thumbnailLength) {
    t.u16(0x0202).u16(TYPE_LONG).u32(1).u32(o.thumbnailLengthValue);
  } else {
    t.u16(0x0112).u16(TYPE_SHORT).u32(1).u16(1).u16(0);
  }
  t.u32(0x7FFFFFFF);  // the thumbnail's next-directory offset is never read
  EXPECT_EQ(t.size(), RATIONAL);
  t.u32(1).u32(160);
  t.u32(40).u32(1).u32(30).u32(2).u32(1).u32(4);
  t.raw({0xFF, 0xD8, 0xFF, 0xD9});
  return jpegOf(t, {.app0First = o.app0First, .app1LengthDelta = o.app1LengthDelta});
}

ExifInfo parse(const Bytes& jpeg, bool validateJPEG = true) {
  rt::ByteBuffer buffer = rt::ByteBuffer::view(jpeg);
  if (!validateJPEG) {
    buffer.setPosition(4);
  }
  return ExifInfo(buffer, validateJPEG);
}

bool isEmpty(const ExifInfo& info) {
  return !info.tiffHeader() && !info.ifds() && !info.thumbnailData();
}

TEST(ExifInfo, WalksTheFiveDirectoriesInBothByteOrders) {
  const Bytes ii = makeJpeg({.endian = Endian::LITTLE});
  const Bytes mm = makeJpeg({.endian = Endian::BIG});
  rt::ByteBuffer iiBuffer = rt::ByteBuffer::view(ii);
  const ExifInfo a(iiBuffer);
  EXPECT_EQ(iiBuffer.endian(), Endian::LITTLE);
  const ExifInfo b = parse(mm);
  ASSERT_TRUE(a.ifds() && b.ifds());
  EXPECT_EQ(a.tiffHeader()->endian(), Endian::LITTLE);
  EXPECT_EQ(b.tiffHeader()->endian(), Endian::BIG);
  EXPECT_EQ(a.tiffHeader()->position(), 12u);

  const auto slots = [](const IFDSet& s) {
    return std::vector<const std::optional<IFD>*>{&s.primary(), &s.exif(), &s.gps(),
                                                  &s.interoperability(), &s.thumbnail()};
  };
  const auto aSlots = slots(*a.ifds());
  const auto bSlots = slots(*b.ifds());
  for (std::size_t s = 0; s < aSlots.size(); ++s) {
    SCOPED_TRACE(s);
    ASSERT_TRUE(aSlots[s]->has_value() && bSlots[s]->has_value());
    const IFD& x = **aSlots[s];
    const IFD& y = **bSlots[s];
    ASSERT_EQ(x.entries().size(), y.entries().size());
    for (std::size_t i = 0; i < x.entries().size(); ++i) {
      EXPECT_EQ(x.entries()[i].tagID(), y.entries()[i].tagID());
      EXPECT_EQ(x.entries()[i].typeID(), y.entries()[i].typeID());
      EXPECT_EQ(x.entries()[i].numData(), y.entries()[i].numData());
      EXPECT_EQ(x.entries()[i].originalData(), y.entries()[i].originalData());
    }
    EXPECT_EQ(x.propertyNames(), y.propertyNames());
  }

  const IFDSet& set = *a.ifds();
  ASSERT_NE(set.primary()->getProperty("Make"), nullptr);
  EXPECT_EQ(*set.primary()->getProperty("Make"), Value("Cam"));
  ASSERT_NE(set.exif()->getProperty("ExposureTime"), nullptr);
  EXPECT_EQ(*set.exif()->getProperty("ExposureTime"), Value(1.0 / 160));
  ASSERT_NE(set.gps()->getProperty("GPSLatitude"), nullptr);
  EXPECT_EQ(*set.gps()->getProperty("GPSLatitude"), Value(std::vector<double>{40, 15, 0.25}));
  ASSERT_NE(set.interoperability()->getProperty("InteroperabilityIndex"), nullptr);
  EXPECT_EQ(*set.interoperability()->getProperty("InteroperabilityIndex"), Value("R98"));
  // Pointer properties are gone; their entries stay.
  for (const char* name : {"ExifIFDPointer", "GPSInfoIFDPointer"}) {
    EXPECT_FALSE(set.primary()->hasProperty(name));
    EXPECT_NE(set.primary()->getEntryByTagName(name), nullptr);
  }
  EXPECT_FALSE(set.exif()->hasProperty("InteroperabilityIFDPointer"));
  EXPECT_NE(set.exif()->getEntryByTagName("InteroperabilityIFDPointer"), nullptr);
  EXPECT_FALSE(set.thumbnail()->hasProperty("JPEGInterchangeFormat"));
  EXPECT_FALSE(set.thumbnail()->hasProperty("JPEGInterchangeFormatLength"));
  EXPECT_EQ(set.thumbnail()->entries().size(), 2u);
  ASSERT_TRUE(a.thumbnailData());
  EXPECT_EQ(a.thumbnailData()->bytes().size(), 4u);
  EXPECT_EQ(Bytes(a.thumbnailData()->bytes().begin(), a.thumbnailData()->bytes().end()),
            (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  EXPECT_TRUE(a.thumbnailData()->ownsBytes());
  EXPECT_EQ(*b.thumbnailData()->bytes().data(), 0xFF);
}

TEST(ExifInfo, UnrecognisedFramingGivesAnEmptyResult) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes badHeader = makeJpeg({});
  badHeader[11] = 1;  // "Exif\0\1"
  Bytes notJpeg = makeJpeg({});
  notJpeg[1] = 0xD9;
  const Case cases[] = {
      {"APP0 first", makeJpeg({.app0First = true})},
      {"APP1 length beyond the buffer", makeJpeg({.app1LengthDelta = 100})},
      {"not a start of image", notJpeg},
      {"no Exif header", badHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::ByteBuffer buffer = rt::ByteBuffer::view(c.bytes);
    const ExifInfo info(buffer);
    EXPECT_TRUE(isEmpty(info));
    EXPECT_EQ(buffer.endian(), Endian::BIG);
  }
}

TEST(ExifInfo, WithoutValidationStartsAtTheLengthField) {
  const ExifInfo info = parse(makeJpeg({}), false);
  ASSERT_TRUE(info.ifds());
  EXPECT_TRUE(info.ifds()->gps());
  // A stated length of 0 or 1 passes the length check.
  Bytes zero = makeJpeg({});
  zero[4] = 0;
  zero[5] = 0;
  EXPECT_TRUE(parse(zero).ifds());
}

TEST(ExifInfo, ToolWalkFindsExifAfterOtherSegments) {
  const Bytes jpeg = makeJpeg({.app0First = true});
  EXPECT_EQ(internal::findExifSegment(jpeg), std::optional<std::uint64_t>(22));
  rt::ByteBuffer buffer = rt::ByteBuffer::view(jpeg);
  const std::optional<ExifInfo> info = internal::readJpegExif(buffer);
  ASSERT_TRUE(info && info->ifds());
  EXPECT_TRUE(info->thumbnailData());
  EXPECT_EQ(internal::findExifSegment(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2}), std::nullopt);
  EXPECT_EQ(internal::findExifSegment(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 1}), std::nullopt);
  EXPECT_EQ(internal::findExifSegment(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF}), std::nullopt);
}

TEST(ExifInfo, MissingPointersAndThumbnailReferences) {
  {
    SCOPED_TRACE("next-directory offset 0");
    const ExifInfo info = parse(makeJpeg({.thumbnailDirectory = false}));
    EXPECT_FALSE(info.ifds()->thumbnail());
    EXPECT_FALSE(info.thumbnailData());
  }
  {
    SCOPED_TRACE("no ExifIFDPointer");
    const ExifInfo info = parse(makeJpeg({.exifPointer = false}));
    EXPECT_FALSE(info.ifds()->exif());
    EXPECT_FALSE(info.ifds()->interoperability());
    EXPECT_TRUE(info.ifds()->gps());
  }
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "zero thumbnail length" : "no thumbnail length");
    const ExifInfo info = parse(makeJpeg({.thumbnailLength = present, .thumbnailLengthValue = 0}));
    EXPECT_FALSE(info.thumbnailData());
    const IFD& thumbnail = *info.ifds()->thumbnail();
    EXPECT_TRUE(thumbnail.hasProperty("JPEGInterchangeFormat"));
    EXPECT_FALSE(thumbnail.hasProperty("JPEGInterchangeFormatLength"));
  }
}

TEST(ExifInfo, PointerThatIsNotOneIntegralNumberLeadsNowhere) {
  struct Case {
    const char* name;
    std::uint16_t type;
    std::uint32_t count;
  };
  const Case cases[] = {
      {"count 0", TYPE_LONG, 0},
      {"two numbers", TYPE_SHORT, 2},
      {"a rational", TYPE_RATIONAL, 1},
      {"a real", TYPE_FLOAT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExifInfo info = parse(makeJpeg({.exifPointerType = c.type, .exifPointerCount = c.count}));
    ASSERT_TRUE(info.ifds());
    EXPECT_FALSE(info.ifds()->exif());
    EXPECT_TRUE(info.ifds()->primary()->hasProperty("ExifIFDPointer"));
  }
  const ExifInfo signedPointer = parse(makeJpeg({.exifPointerType = TYPE_SLONG}));
  EXPECT_TRUE(signedPointer.ifds()->exif());
}

TEST(ExifInfo, HeaderVariants) {
  // The first-directory offset is followed (filler at base + 8 would announce 0xFFFF entries).
  const ExifInfo padded = parse(makeJpeg({.pad = 6}));
  ASSERT_TRUE(padded.ifds());
  EXPECT_EQ(padded.tiffHeader()->firstIFDOffset(), 14u);
  EXPECT_TRUE(padded.thumbnailData());
  // A mark other than 42 is not refused.
  const ExifInfo marked = parse(makeJpeg({.mark = 43}));
  ASSERT_TRUE(marked.ifds());
  EXPECT_EQ(marked.tiffHeader()->mark(), 43);
  // A byte order that is neither "II" nor "MM" reads as big-endian.
  const ExifInfo odd = parse(makeJpeg({.endian = Endian::BIG, .byteOrder = 0x1234}));
  ASSERT_TRUE(odd.ifds());
  EXPECT_EQ(odd.tiffHeader()->endian(), Endian::BIG);
  ASSERT_NE(odd.ifds()->primary()->getProperty("Make"), nullptr);
  EXPECT_EQ(*odd.ifds()->primary()->getProperty("Make"), Value("Cam"));
}

TEST(ExifInfo, FirstDirectoryOffsetIsFollowedOnlyPastTheHeaderAndInsideTheSegment) {
  // makeJpeg's primary directory is at 8; the offset field is the header's bytes 4 to 7.
  struct Case {
    const char* name;
    std::uint32_t offset;
  };
  const std::uint32_t segmentEnd = static_cast<std::uint32_t>(makeJpeg({}).size() - 2 - 12);
  const Case cases[] = {
      {"0", 0},
      {"inside the header", 7},
      {"8", 8},
      {"just past the segment (the end-of-image marker)", segmentEnd},
      {"far past the buffer", 0xFFFFFFF0},
  };
  for (const Endian endian : {Endian::LITTLE, Endian::BIG}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Bytes jpeg = makeJpeg({.endian = endian});
      ByteWriter patch(endian);
      patch.u32(c.offset);
      std::copy(patch.bytes().begin(), patch.bytes().end(), jpeg.begin() + 12 + 4);
      const ExifInfo info = parse(jpeg);
      ASSERT_TRUE(info.ifds());
      EXPECT_EQ(info.tiffHeader()->firstIFDOffset(), c.offset);
      ASSERT_TRUE(info.ifds()->primary());
      ASSERT_NE(info.ifds()->primary()->getProperty("Make"), nullptr);
      EXPECT_EQ(*info.ifds()->primary()->getProperty("Make"), Value("Cam"));
      EXPECT_TRUE(info.ifds()->exif());
      EXPECT_TRUE(info.thumbnailData());
    }
  }
}

TEST(ExifInfo, BufferPositionAfterAParseFollowsTheLastByteRead) {
  // makeJpeg's TIFF block starts at 12: interoperability entries end at 110 + 14, gps entries at
  // 92 + 14, the thumbnail's bytes at 190 + 4.
  struct Case {
    const char* name;
    Layout layout;
    std::uint64_t position;
  };
  const Case cases[] = {
      {"thumbnail bytes read last", {}, 12 + 194},
      {"no thumbnail directory: the interoperability directory",
       {.thumbnailDirectory = false},
       12 + 124},
      {"a thumbnail directory without length", {.thumbnailLength = false}, 12 + 124},
      {"no exif directory: the gps directory",
       {.exifPointer = false, .thumbnailDirectory = false},
       12 + 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool validate : {true, false}) {
      const Bytes jpeg = makeJpeg(c.layout);
      rt::ByteBuffer buffer = rt::ByteBuffer::view(jpeg);
      if (!validate) {
        buffer.setPosition(4);
      }
      const ExifInfo info(buffer, validate);
      ASSERT_TRUE(info.ifds());
      EXPECT_EQ(buffer.position(), c.position);
      EXPECT_EQ(buffer.endian(), Endian::LITTLE);
    }
  }
}

TEST(ExifInfo, ThumbnailDirectoryNextOffsetIsNeverRead) {
  // The thumbnail directory is the last thing in the buffer: its next-directory offset is not
  // there at all, and the parse must not ask for it.
  ByteWriter t(Endian::LITTLE);
  t.raw({0x49, 0x49}).u16(42).u32(8);
  t.u16(1).u16(0x010f).u16(TYPE_ASCII).u32(4).text("Cam").u8(0).u32(26);
  t.u16(1).u16(0x0112).u16(TYPE_SHORT).u32(1).u16(6).u16(0);
  const Bytes jpeg = jpegOf(t, {.endOfImage = false});
  rt::ByteBuffer buffer = rt::ByteBuffer::view(jpeg);
  const ExifInfo info(buffer);
  ASSERT_TRUE(info.ifds() && info.ifds()->thumbnail());
  ASSERT_NE(info.ifds()->thumbnail()->getProperty("Orientation"), nullptr);
  EXPECT_EQ(*info.ifds()->thumbnail()->getProperty("Orientation"), Value(std::uint32_t{6}));
  EXPECT_EQ(buffer.position(), jpeg.size());
}

TEST(ExifInfo, ValuesOfAllDirectoriesStayWithinABoundOfTheBlockSize) {
  // A primary and an exif directory with two `count`-byte UNDEFINED values each, all four at the
  // same offset right after the directories: the buffer holds 80 + count bytes after the header.
  const auto jpeg = [](std::uint32_t count) {
    ByteWriter t(Endian::LITTLE);
    t.raw({0x49, 0x49}).u16(42).u32(8);
    t.u16(3).u16(0x0100).u16(TYPE_UNDEFINED).u32(count).u32(80);
    t.u16(0x0101).u16(TYPE_UNDEFINED).u32(count).u32(80);
    t.u16(0x8769).u16(TYPE_LONG).u32(1).u32(50).u32(0);
    t.u16(2).u16(0x927c).u16(TYPE_UNDEFINED).u32(count).u32(80);
    t.u16(0x9286).u16(TYPE_UNDEFINED).u32(count).u32(80).u32(0);
    for (std::uint32_t i = 0; i < count; ++i) {
      t.u8(7);
    }
    return jpegOf(t, {.endOfImage = false});
  };
  // 400 bytes claimed, 180 there: four entries sharing one value are read.
  const ExifInfo shared = parse(jpeg(100));
  ASSERT_TRUE(shared.ifds() && shared.ifds()->exif());
  ASSERT_NE(shared.ifds()->exif()->getProperty("MakerNote"), nullptr);
  EXPECT_EQ(shared.ifds()->exif()->getProperty("MakerNote")->size(), 100u);
  ASSERT_NE(shared.ifds()->primary()->getProperty("ImageLength"), nullptr);
  EXPECT_EQ(shared.ifds()->primary()->getProperty("ImageLength")->size(), 100u);
  // 160,000 bytes claimed, 40,080 there: each directory alone would pass, the two together do
  // not.
  try {
    parse(jpeg(40000));
    ADD_FAILURE() << "no error";
  } catch (const rt::EndOfDataError& e) {
    EXPECT_NE(std::string(e.what()).find("overlap"), std::string::npos) << e.what();
  }
}

TEST(ExifInfo, EveryTruncationEndsEmptyOrInEndOfData) {
  const Bytes full = makeJpeg({.endian = Endian::BIG});
  for (std::size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes cut(full.begin(), full.begin() + n);
    rt::ByteBuffer buffer = rt::ByteBuffer::view(cut);
    try {
      const ExifInfo info(buffer);
      // Only the end-of-image marker after the segment may be missing for a full result.
      EXPECT_EQ(isEmpty(info), n < full.size() - 2);
    } catch (const rt::EndOfDataError&) {
    }
  }
  // A thumbnail longer than the buffer, or a pointer beyond it, raises end of data.
  EXPECT_THROW(parse(makeJpeg({.thumbnailLengthValue = 0xFFFFFFFF})), rt::EndOfDataError);
  Bytes farPointer = makeJpeg({.endian = Endian::BIG});
  farPointer[12 + 8 + 2 + 12 + 8] = 0x7F;  // ExifIFDPointer's high byte
  EXPECT_THROW(parse(farPointer), rt::EndOfDataError);
}

TEST(ExifInfo, ResultsOutliveTheParsedBytes) {
  // Values are decoded on demand from bytes that the result shares or copied; neither the
  // caller's buffer nor the bytes behind a view are needed once the parse returns.
  struct Case {
    const char* name;
    bool owned;
  };
  for (const Case c : {Case{"view", false}, Case{"owned", true}}) {
    SCOPED_TRACE(c.name);
    auto bytes = std::make_unique<Bytes>(makeJpeg({.endian = Endian::BIG}));
    std::optional<ExifInfo> info;
    {
      rt::ByteBuffer buffer =
          c.owned ? rt::ByteBuffer(std::move(*bytes)) : rt::ByteBuffer::view(*bytes);
      info.emplace(buffer);
    }
    bytes.reset();  // a read of the freed bytes would show under the address sanitizer
    ASSERT_TRUE(info->ifds());
    // Copies of a directory and of an entry need neither the result nor the bytes.
    std::optional<IFD> gps = info->ifds()->gps();
    std::optional<IFDEntry> make = info->ifds()->primary()->entries()[0];
    std::optional<rt::ByteBuffer> thumbnail = info->thumbnailData();
    const IFD exif = *info->ifds()->exif();
    info.reset();
    ASSERT_NE(gps->getProperty("GPSLatitude"), nullptr);
    EXPECT_EQ(*gps->getProperty("GPSLatitude"), Value(std::vector<double>{40, 15, 0.25}));
    EXPECT_EQ(gps->entries()[0].originalData(),
              Value(std::vector<URational>{{40, 1}, {30, 2}, {1, 4}}));
    EXPECT_EQ(make->data(), Value("Cam"));
    EXPECT_EQ(exif.getEntryByTagName("ExposureTime")->data(), Value(1.0 / 160));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(Bytes(thumbnail->bytes().begin(), thumbnail->bytes().end()),
              (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  }
}

}  // namespace
}  // namespace dw::exif

/*
 * Tests single entries, both decoded from hand-built bytes and built from a Record. The byte tests
 * mostly go through entryBytes, which puts junk before the TIFF base so that an offset taken from
 * the buffer's start instead of the base reads the wrong bytes. Tables of cases drive the checks
 * on decoding, names and out-of-range input, with SCOPED_TRACE naming the case that failed. The
 * remaining tests cover the type records, the Record constructor and the setters, which must leave
 * the name, type record and quotients alone.
 */
#include "dwkit/exif/ifd_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dwkit/exif/internal/byte_writer.h"
#include "dwkit/exif/tags.h"

namespace dw::exif {
namespace {

using internal::ByteWriter;
using rt::Endian;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::size_t JUNK = 6;  // bytes before the TIFF base, so offsets must add the base

// Lays out one entry at base 0 (JUNK bytes into the buffer): the 12-byte entry, then, when the
// value is longer than 4 bytes, the value at offset 16 after 4 padding bytes.
std::vector<std::uint8_t> entryBytes(Endian endian, std::uint16_t tag, std::uint16_t type,
                                     std::uint32_t count,
                                     const std::function<void(ByteWriter&)>& value) {
  // The value goes to a writer of its own first, because its size decides whether it sits in the
  // entry or behind an offset.
  ByteWriter payload(endian);
  value(payload);
  ByteWriter w(endian);
  // Exactly JUNK bytes: the tests start reading at that position and pass it as the base.
  w.raw({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  w.u16(tag).u16(type).u32(count);
  if (payload.size() <= 4) {
    w.text(std::string(payload.bytes().begin(), payload.bytes().end()));
    // A short value sits at the start of the 4-byte field in either byte order, with zeros after
    // it: BYTE 200 becomes C8 00 00 00.
    while (w.size() < JUNK + 12) {
      w.u8(0);
    }
  } else {
    // The offset counts from the base: 12 bytes of entry and 4 of filler make 16, which is
    // position 22 in the buffer.
    w.u32(16).u32(0xAAAAAAAA).text(std::string(payload.bytes().begin(), payload.bytes().end()));
  }
  return w.bytes();
}

bool sameValue(const Value& a, const Value& b) {
  // Like ==, but not-a-number equals not-a-number.
  if (const double* x = a.getIf<double>()) {
    const double* y = b.getIf<double>();
    // A null y means that b holds another kind of value, which counts as different. Only a lone
    // double gets the not-a-number rule; the arrays in the tables hold none, so plain == serves
    // for them.
    return y && (*x == *y || (std::isnan(*x) && std::isnan(*y)));
  }
  return a == b;
}

TEST(IFDEntry, ReadsEveryTypeInlineAndAtAnOffset) {
  struct Case {
    const char* name;
    std::uint16_t type;
    std::uint32_t count;
    std::function<void(ByteWriter&)> value;
    Value original;
    Value data;  // none: the same as original
    // The default for the last argument lets a row leave out the decoded value when it equals the
    // value as read; in practice the rational rows are the ones that give both.
    Case(const char* n, std::uint16_t t, std::uint32_t c, std::function<void(ByteWriter&)> v,
         Value o, Value d = Value())
        : name(n),
          type(t),
          count(c),
          value(std::move(v)),
          original(std::move(o)),
          data(std::move(d)) {}
  };
  using U8 = std::vector<std::uint8_t>;
  // For the types with small elements, rows sit on both sides of the 4-byte limit, such as BYTE 4
  // and BYTE 5 or SHORT 2 and SHORT 3. Count 0 must give an empty array or text, not a missing
  // value. The last two rows have type ids without a record: they give no value, and the count of
  // 100 must not cause a range error.
  const Case cases[] = {
      {"BYTE 1", TYPE_BYTE, 1, [](ByteWriter& w) { w.u8(200); }, std::uint32_t{200}, {}},
      {"BYTE 4 inline", TYPE_BYTE, 4,
       [](ByteWriter& w) {
         w.raw({1, 2, 3, 4});
       },
       U8{1, 2, 3, 4}},
      {"BYTE 5 offset", TYPE_BYTE, 5,
       [](ByteWriter& w) {
         // One byte too many for the value field, so entryBytes stores an offset instead.
         w.raw({1, 2, 3, 4, 5});
       },
       U8{1, 2, 3, 4, 5}},
      {"BYTE 0", TYPE_BYTE, 0, [](ByteWriter&) {}, U8{}},
      {"ASCII 4 with NUL inline", TYPE_ASCII, 4, [](ByteWriter& w) { w.text("abc").u8(0); }, "abc"},
      {"ASCII 5 offset", TYPE_ASCII, 5, [](ByteWriter& w) { w.text("abcd").u8(0); }, "abcd"},
      {"ASCII cut at NUL", TYPE_ASCII, 6,
       [](ByteWriter& w) { w.text("ab").u8(0).text("cd").u8(0); }, "ab"},
      {"ASCII no NUL", TYPE_ASCII, 2, [](ByteWriter& w) { w.text("hi"); }, "hi"},
      {"ASCII 0", TYPE_ASCII, 0, [](ByteWriter&) {}, ""},
      {"ASCII invalid UTF-8", TYPE_ASCII, 3,
       [](ByteWriter& w) {
         // 0xFF can't occur in UTF-8, so it is expected back as the replacement character U+FFFD,
         // whose bytes are EF BF BD. The closing NUL is cut off.
         w.raw({'a', 0xFF, 0});
       },
       "a\xEF\xBF\xBD"},
      {"SHORT 1", TYPE_SHORT, 1, [](ByteWriter& w) { w.u16(0xBEEF); }, std::uint32_t{0xBEEF}},
      {"SHORT 2 inline", TYPE_SHORT, 2, [](ByteWriter& w) { w.u16(1).u16(0xFFFF); },
       std::vector<std::uint16_t>{1, 0xFFFF}},
      {"SHORT 3 offset", TYPE_SHORT, 3, [](ByteWriter& w) { w.u16(1).u16(2).u16(3); },
       std::vector<std::uint16_t>{1, 2, 3}},
      {"SHORT 0", TYPE_SHORT, 0, [](ByteWriter&) {}, std::vector<std::uint16_t>{}},
      {"LONG 1", TYPE_LONG, 1, [](ByteWriter& w) { w.u32(0xDEADBEEF); }, std::uint32_t{0xDEADBEEF}},
      {"LONG 2 offset", TYPE_LONG, 2, [](ByteWriter& w) { w.u32(7).u32(0xFFFFFFFF); },
       std::vector<std::uint32_t>{7, 0xFFFFFFFF}},
      {"RATIONAL 1", TYPE_RATIONAL, 1, [](ByteWriter& w) { w.u32(1).u32(160); }, URational{1, 160},
       1.0 / 160},
      {"RATIONAL 1/0", TYPE_RATIONAL, 1, [](ByteWriter& w) { w.u32(1).u32(0); }, URational{1, 0},
       INF},
      {"RATIONAL 0/0", TYPE_RATIONAL, 1, [](ByteWriter& w) { w.u32(0).u32(0); }, URational{0, 0},
       std::numeric_limits<double>::quiet_NaN()},
      {"RATIONAL 3", TYPE_RATIONAL, 3,
       [](ByteWriter& w) { w.u32(40).u32(1).u32(30).u32(2).u32(1).u32(4); },
       std::vector<URational>{{40, 1}, {30, 2}, {1, 4}}, std::vector<double>{40, 15, 0.25}},
      {"RATIONAL 0", TYPE_RATIONAL, 0, [](ByteWriter&) {}, std::vector<URational>{},
       std::vector<double>{}},
      {"SBYTE 1", TYPE_SBYTE, 1, [](ByteWriter& w) { w.u8(0x80); }, std::int32_t{-128}},
      {"SBYTE 3 inline", TYPE_SBYTE, 3,
       [](ByteWriter& w) {
         // The same bit patterns read as signed: 0xFF is -1 and 0x7F is 127. Three bytes still fit
         // in the value field.
         w.raw({0xFF, 0, 0x7F});
       },
       std::vector<std::int8_t>{-1, 0, 127}},
      {"UNDEFINED 1", TYPE_UNDEFINED, 1, [](ByteWriter& w) { w.u8(3); }, std::uint32_t{3}},
      {"UNDEFINED 4 inline", TYPE_UNDEFINED, 4, [](ByteWriter& w) { w.text("0230"); },
       U8{'0', '2', '3', '0'}},
      {"UNDEFINED 8 offset", TYPE_UNDEFINED, 8,
       [](ByteWriter& w) {
         // Unlike ASCII, UNDEFINED isn't cut at a NUL, so the three zeros must come back as part
         // of the array.
         w.text("ASCII").raw({0, 0, 0});
       },
       U8{'A', 'S', 'C', 'I', 'I', 0, 0, 0}},
      {"SSHORT 1", TYPE_SSHORT, 1, [](ByteWriter& w) { w.u16(0xFFFE); }, std::int32_t{-2}},
      {"SSHORT 3 offset", TYPE_SSHORT, 3, [](ByteWriter& w) { w.u16(0x8000).u16(0).u16(5); },
       std::vector<std::int16_t>{-32768, 0, 5}},
      {"SLONG 1", TYPE_SLONG, 1, [](ByteWriter& w) { w.u32(0xFFFFFFFD); }, std::int32_t{-3}},
      {"SLONG 2 offset", TYPE_SLONG, 2, [](ByteWriter& w) { w.u32(0x80000000).u32(1); },
       std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 1}},
      {"SRATIONAL 1", TYPE_SRATIONAL, 1, [](ByteWriter& w) { w.u32(0xFFFFFFFF).u32(3); },
       SRational{-1, 3}, -1.0 / 3},
      {"SRATIONAL -1/0", TYPE_SRATIONAL, 1, [](ByteWriter& w) { w.u32(0xFFFFFFFF).u32(0); },
       SRational{-1, 0}, -INF},
      {"SRATIONAL 2", TYPE_SRATIONAL, 2,
       [](ByteWriter& w) { w.u32(0xFFFFFFFE).u32(0xFFFFFFFC).u32(3).u32(0); },
       std::vector<SRational>{{-2, -4}, {3, 0}}, std::vector<double>{0.5, INF}},
      {"FLOAT 1 inline", TYPE_FLOAT, 1, [](ByteWriter& w) { w.u32(0x3FC00000); }, 1.5f},
      {"FLOAT 2 offset", TYPE_FLOAT, 2, [](ByteWriter& w) { w.u32(0xBF800000).u32(0); },
       std::vector<float>{-1.0f, 0.0f}},
      {"Double 1 offset", TYPE_DOUBLE, 1, [](ByteWriter& w) { w.u64(0x400921FB54442D18); },
       3.141592653589793},
      {"Double 2 offset", TYPE_DOUBLE, 2,
       [](ByteWriter& w) { w.u64(0xC000000000000000).u64(0x3FF0000000000000); },
       std::vector<double>{-2.0, 1.0}},
      {"Double 0", TYPE_DOUBLE, 0, [](ByteWriter&) {}, std::vector<double>{}},
      {"unknown type", 13, 100, [](ByteWriter& w) { w.u32(0); }, Value()},
      {"type 0", 0, 1, [](ByteWriter& w) { w.u32(0); }, Value()},
  };
  for (const Endian endian : {Endian::BIG, Endian::LITTLE}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (endian == Endian::BIG ? " MM" : " II"));
      // Each row uses the same tag id whatever its type, as the name comes from the id alone and
      // the type isn't checked against the tag.
      const std::vector<std::uint8_t> bytes = entryBytes(endian, 0x9209, c.type, c.count, c.value);
      rt::ByteBuffer buffer = rt::ByteBuffer::view(bytes);
      buffer.setEndian(endian);
      buffer.setPosition(JUNK);
      // With a base of 0 the offset 16 would land inside the entry's own value field, so the
      // offset rows fail if the base is not added.
      const IFDEntry entry(buffer, Tags_EXIF::data, JUNK);
      // Must hold for offset values too: those are read from position 22 onwards, yet the buffer
      // has to end up at 18, where a next entry would start.
      EXPECT_EQ(buffer.position(), JUNK + 12);
      EXPECT_EQ(entry.tagID(), 0x9209);
      EXPECT_EQ(entry.tagName(), "Flash");
      EXPECT_EQ(entry.typeID(), c.type);
      EXPECT_EQ(entry.numData(), c.count);
      EXPECT_TRUE(sameValue(entry.originalData(), c.original)) << entry.originalData().toString();
      // An expected value of none means that data() should match the value as read. For the
      // unknown types that is none as well.
      const Value& expected = c.data.isNone() ? c.original : c.data;
      EXPECT_TRUE(sameValue(entry.data(), expected)) << entry.data().toString();
      if (const ValueType* type = valueTypeById(c.type)) {
        // Compares addresses: the entry has to point at the shared type record, not at an equal
        // one.
        EXPECT_EQ(entry.type(), type);
      } else {
        EXPECT_EQ(entry.type(), nullptr);
      }
    }
  }
}

TEST(IFDEntry, TypeRecords) {
  const char* names[] = {"BYTE",      "ASCII",  "SHORT", "LONG",      "RATIONAL", "SBYTE",
                         "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT",    "Double"};
  const int sizes[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  // Type ids start at 1, so the arrays are indexed by id - 1: id 5 is RATIONAL with 8 bytes, two
  // 32-bit parts.
  for (std::uint16_t id = 1; id <= 12; ++id) {
    SCOPED_TRACE(id);
    // Has to be an ASSERT, since the next lines dereference the pointer.
    ASSERT_NE(valueTypeById(id), nullptr);
    EXPECT_EQ(valueTypeById(id)->name, names[id - 1]);
    EXPECT_EQ(valueTypeById(id)->size, sizes[id - 1]);
  }
  // The ids just below and just above the valid range.
  EXPECT_EQ(valueTypeById(0), nullptr);
  EXPECT_EQ(valueTypeById(13), nullptr);
}

TEST(IFDEntry, ValuesPastTheEndRaiseEndOfData) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;  // big-endian, base 0
  };
  // The first two rows are 9 and 8 bytes long, short of a whole entry, and fail even when the type
  // is unknown. In "value runs past the end" two LONGs at offset 8 need 16 bytes of a 12-byte
  // buffer. The huge Double count shows why the size needs 64 bits: 0xF0000000 times 8 is
  // 0x780000000, which doesn't fit in 32.
  const Case cases[] = {
      {"entry cut short", {0x92, 0x09, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00}},
      {"unknown type cut short", {0x92, 0x09, 0x00, 0x63, 0x00, 0x00, 0x00, 0x01}},
      {"offset beyond the end", {0x92, 0x09, 0x00, 0x04, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xF0}},
      {"value runs past the end", {0x92, 0x09, 0x00, 0x04, 0, 0, 0, 2, 0, 0, 0, 8}},
      // Four thousand million LONGs: checked in 64 bits, never allocated.
      {"huge count", {0x92, 0x09, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"huge ASCII count", {0x92, 0x09, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"huge Double count", {0x92, 0x09, 0x00, 0x0C, 0xF0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::ByteBuffer buffer = rt::ByteBuffer::view(c.bytes);
    // The bytes have no junk in front, so position and base are both 0.
    EXPECT_THROW(IFDEntry(buffer, Tags_EXIF::data, 0), rt::EndOfDataError);
  }
}

TEST(IFDEntry, NamesFromTheTableOrFallback) {
  struct Case {
    const TagTable& table;
    std::uint16_t id;
    const char* name;
  };
  // The same id can be known in one table and not in another: 0x0002 is GPSLatitude in the GPS
  // table but gets a fallback name here. The other fallback rows cover one to four digits, the id
  // 0, which must keep one digit, and 0xABCD, which must come out in lower case.
  const Case cases[] = {
      {Tags_EXIF::data, 0x8833, "ISOSpeed"},
      {Tags_EXIF::data, 0x8827, "ISOSpeedRatings"},
      {Tags_INTEROPERABILITY::data, 0x0002, "UnknownTag_0x2"},
      {Tags_EXIF::data, 0xa500, "UnknownTag_0xa500"},
      {Tags_GPS::data, 0x001f, "UnknownTag_0x1f"},
      {Tags_PRIMARY::data, 0x0000, "UnknownTag_0x0"},
      {Tags_PRIMARY::data, 0xABCD, "UnknownTag_0xabcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes =
        entryBytes(Endian::LITTLE, c.id, TYPE_SHORT, 1, [](ByteWriter& w) { w.u16(1); });
    rt::ByteBuffer buffer = rt::ByteBuffer::view(bytes);
    buffer.setEndian(Endian::LITTLE);
    buffer.setPosition(JUNK);
    const IFDEntry entry(buffer, c.table, JUNK);
    EXPECT_EQ(entry.tagName(), c.name);
    // The entry keeps a pointer to the caller's table, so the address must match.
    EXPECT_EQ(&entry.tagSet(), &c.table);
    EXPECT_EQ(entry.tag().size(), c.table.find(c.id) ? 1u : 0u);
    // Copies keep their own fallback names.
    const IFDEntry copy = entry;
    EXPECT_EQ(copy.tagName(), c.name);
  }
}

TEST(IFDEntry, BuiltFromARecord) {
  // The LONG type and the count of 9 contradict the text on purpose: both must give way to ASCII
  // and 3.
  const IFDEntry text({.tagID = 0x010f,
                       .tagSet = &Tags_PRIMARY::data,
                       .data = "abc",
                       .typeID = TYPE_LONG,
                       .numData = 9});
  EXPECT_EQ(text.typeID(), TYPE_ASCII);
  EXPECT_EQ(text.numData(), 3u);
  EXPECT_EQ(text.type(), valueTypeById(TYPE_ASCII));
  EXPECT_EQ(text.tagName(), "Make");
  EXPECT_EQ(text.data(), Value("abc"));

  // Leaves the type at its default of 0; the text alone must make the entry ASCII.
  const IFDEntry utf8({.tagID = 0x013b, .tagSet = &Tags_PRIMARY::data, .data = "\xC3\xA9"});
  EXPECT_EQ(utf8.numData(), 2u);  // UTF-8 bytes, no NUL counted

  // A Record goes through the same quotient step as bytes do: {1, 2} becomes 0.5 and {3, 0}
  // infinity, while the pairs stay available as the original data.
  const IFDEntry pairs({.tagID = 0x0002,
                        .tagSet = &Tags_GPS::data,
                        .data = std::vector<URational>{{1, 2}, {3, 0}},
                        .typeID = TYPE_RATIONAL,
                        .numData = 2});
  EXPECT_EQ(pairs.tagName(), "GPSLatitude");
  EXPECT_EQ(pairs.data(), Value(std::vector<double>{0.5, INF}));
  EXPECT_EQ(pairs.originalData(), Value(std::vector<URational>{{1, 2}, {3, 0}}));

  // A type id without a record gives no value when an entry is read from bytes, but here the
  // caller's value must be kept.
  const IFDEntry unknownType({.tagID = 0x9999,
                              .tagSet = &Tags_EXIF::data,
                              .data = std::uint32_t{5},
                              .typeID = 99,
                              .numData = 1});
  EXPECT_EQ(unknownType.type(), nullptr);
  EXPECT_EQ(unknownType.tagName(), "UnknownTag_0x9999");
  EXPECT_EQ(unknownType.data(), Value(std::uint32_t{5}));

  EXPECT_THROW(IFDEntry({.tagID = 1, .tagSet = nullptr}), rt::InvalidArgumentError);
}

TEST(IFDEntry, SettersStoreOnly) {
  IFDEntry entry({.tagID = 0x829a,
                  .tagSet = &Tags_EXIF::data,
                  .data = URational{1, 4},
                  .typeID = TYPE_RATIONAL,
                  .numData = 1});
  // 0x829d is the id of FNumber in this table, yet the name stays ExposureTime because the row
  // isn't looked up again.
  entry.setTagID(0x829d);
  entry.setTypeID(TYPE_SHORT);
  entry.setNumData(7);
  EXPECT_EQ(entry.tagID(), 0x829d);
  EXPECT_EQ(entry.tagName(), "ExposureTime");
  EXPECT_EQ(entry.type(), valueTypeById(TYPE_RATIONAL));
  EXPECT_EQ(entry.numData(), 7u);
  // Although the type id now says SHORT, the type record is still RATIONAL, and that is what
  // decides: the new pair gets its quotient, 1/8 = 0.125, which a double holds exactly.
  entry.setOriginalData(URational{1, 8});
  EXPECT_EQ(entry.originalData(), Value(URational{1, 8}));
  EXPECT_EQ(entry.data(), Value(0.125));
}

}  // namespace
}  // namespace dw::exif

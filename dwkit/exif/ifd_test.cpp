#include "dwkit/exif/ifd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "dwkit/exif/internal/byte_writer.h"
#include "dwkit/exif/tags.h"

namespace dw::exif {
namespace {

using internal::ByteWriter;
using rt::Endian;

// An exif directory at base 0 with: Flash 0, ExposureTime 1/160, an empty BYTE array
// (SubjectArea, count 0), an empty ASCII (SubSecTime), an unknown tag, an unknown type,
// a second ExposureTime that overwrites the first, and FNumber 0/0 (not-a-number).
std::vector<std::uint8_t> sampleDirectory(Endian endian) {
  ByteWriter w(endian);
  const std::uint16_t count = 8;
  const std::uint32_t values = 2 + count * 12 + 4;
  w.u16(count);
  w.u16(0x9209).u16(TYPE_SHORT).u32(1).u16(0).u16(0);
  w.u16(0x829a).u16(TYPE_RATIONAL).u32(1).u32(values);
  w.u16(0x9214).u16(TYPE_SHORT).u32(0).u32(0);
  w.u16(0x9290).u16(TYPE_ASCII).u32(0).u32(0);
  w.u16(0xa500).u16(TYPE_LONG).u32(1).u32(22);
  w.u16(0x9207).u16(77).u32(1).u32(5);
  w.u16(0x829a).u16(TYPE_RATIONAL).u32(1).u32(values + 8);
  w.u16(0x829d).u16(TYPE_RATIONAL).u32(1).u32(values + 16);
  w.u32(0);  // next directory
  w.u32(1).u32(160).u32(1).u32(250).u32(0).u32(0);
  return w.bytes();
}

TEST(IFD, ReadsEntriesAndTruthyProperties) {
  for (const Endian endian : {Endian::BIG, Endian::LITTLE}) {
    SCOPED_TRACE(endian == Endian::BIG ? "MM" : "II");
    const std::vector<std::uint8_t> bytes = sampleDirectory(endian);
    rt::ByteBuffer buffer = rt::ByteBuffer::view(bytes);
    buffer.setEndian(endian);
    const IFD ifd(buffer, Tags_EXIF::data, 0);
    EXPECT_EQ(buffer.position(), 2u + 8 * 12);  // at the next-directory offset
    EXPECT_EQ(ifd.entryNumber(), 8u);
    ASSERT_EQ(ifd.entries().size(), 8u);
    EXPECT_EQ(ifd.level(), "0th IFD Exif Private Tags");

    // Flash 0: listed and found, but no property.
    ASSERT_NE(ifd.getEntryByTagName("Flash"), nullptr);
    EXPECT_EQ(ifd.getEntryByTagID(0x9209), ifd.getEntryByTagName("Flash"));
    EXPECT_FALSE(ifd.hasProperty("Flash"));
    // The later ExposureTime overwrites the earlier; lookups find the first entry.
    ASSERT_NE(ifd.getProperty("ExposureTime"), nullptr);
    ASSERT_NE(ifd.getProperty("ExposureTime"), nullptr);
    EXPECT_EQ(*ifd.getProperty("ExposureTime"), Value(1.0 / 250));
    EXPECT_EQ(ifd.getEntryByTagID(0x829a), &ifd.entries()[1]);
    // An empty array is truthy; an empty text is not.
    ASSERT_NE(ifd.getProperty("SubjectArea"), nullptr);
    ASSERT_NE(ifd.getProperty("SubjectArea"), nullptr);
    EXPECT_EQ(*ifd.getProperty("SubjectArea"), Value(std::vector<std::uint16_t>{}));
    EXPECT_FALSE(ifd.hasProperty("SubSecTime"));
    EXPECT_NE(ifd.getEntryByTagName("SubSecTime"), nullptr);
    // Unknown tags get their fallback name as property name.
    ASSERT_NE(ifd.getProperty("UnknownTag_0xa500"), nullptr);
    ASSERT_NE(ifd.getProperty("UnknownTag_0xa500"), nullptr);
    EXPECT_EQ(*ifd.getProperty("UnknownTag_0xa500"), Value(std::uint32_t{22}));
    // An unknown type has no value and no property; not-a-number is not truthy.
    EXPECT_FALSE(ifd.hasProperty("MeteringMode"));
    EXPECT_TRUE(ifd.getEntryByTagName("MeteringMode")->data().isNone());
    EXPECT_FALSE(ifd.hasProperty("FNumber"));

    EXPECT_EQ(ifd.getEntryByTagName("LensModel"), nullptr);
    EXPECT_EQ(ifd.getEntryByTagID(0x1234), nullptr);
    EXPECT_EQ(ifd.propertyNames(),
              (std::vector<std::string_view>{"SubjectArea", "UnknownTag_0xa500", "ExposureTime"}));
  }
}

TEST(IFD, AddEntrySetsThePropertyWhateverTheValue) {
  IFD ifd(Tags_PRIMARY::data);
  EXPECT_EQ(ifd.entryNumber(), 0u);
  EXPECT_TRUE(ifd.entries().empty());
  EXPECT_EQ(ifd.getEntryByTagName("Orientation"), nullptr);

  ifd.addEntry(IFDEntry({.tagID = 0x0112,
                         .tagSet = &Tags_PRIMARY::data,
                         .data = std::uint32_t{0},
                         .typeID = TYPE_SHORT,
                         .numData = 1}));
  ifd.addEntry(IFDEntry({.tagID = 0x0131,
                         .tagSet = &Tags_PRIMARY::data,
                         .data = Value(),
                         .typeID = 99,
                         .numData = 0}));
  ifd.addEntry(IFDEntry({.tagID = 0x0010, .tagSet = &Tags_PRIMARY::data, .data = ""}));
  ifd.addEntry(std::nullopt);
  EXPECT_EQ(ifd.entryNumber(), 3u);
  ASSERT_NE(ifd.getProperty("Orientation"), nullptr);
  ASSERT_NE(ifd.getProperty("Orientation"), nullptr);
  EXPECT_EQ(*ifd.getProperty("Orientation"), Value(std::uint32_t{0}));
  ASSERT_NE(ifd.getProperty("Software"), nullptr);
  ASSERT_NE(ifd.getProperty("Software"), nullptr);
  EXPECT_TRUE(ifd.getProperty("Software")->isNone());
  ASSERT_NE(ifd.getProperty("UnknownTag_0x10"), nullptr);
  ASSERT_NE(ifd.getProperty("UnknownTag_0x10"), nullptr);
  EXPECT_EQ(*ifd.getProperty("UnknownTag_0x10"), Value(""));
  EXPECT_EQ(ifd.entries()[1].tagName(), "Software");
}

TEST(IFD, PropertiesAreSetAndDeletedByName) {
  const std::vector<std::uint8_t> bytes = sampleDirectory(Endian::BIG);
  rt::ByteBuffer buffer = rt::ByteBuffer::view(bytes);
  IFD ifd(buffer, Tags_EXIF::data, 0);
  EXPECT_TRUE(ifd.deleteProperty("ExposureTime"));
  EXPECT_FALSE(ifd.deleteProperty("ExposureTime"));
  EXPECT_FALSE(ifd.hasProperty("ExposureTime"));
  EXPECT_NE(ifd.getEntryByTagName("ExposureTime"), nullptr);  // the entry stays
  ifd.setProperty("Custom", "x");
  ifd.setProperty("SubjectArea", std::uint32_t{3});
  ASSERT_NE(ifd.getProperty("Custom"), nullptr);
  EXPECT_EQ(*ifd.getProperty("Custom"), Value("x"));
  ASSERT_NE(ifd.getProperty("SubjectArea"), nullptr);
  EXPECT_EQ(*ifd.getProperty("SubjectArea"), Value(std::uint32_t{3}));
  ifd.setProperty("Custom", "y");
  ASSERT_NE(ifd.getProperty("Custom"), nullptr);
  EXPECT_EQ(*ifd.getProperty("Custom"), Value("y"));
  // An added entry takes over a name that was set by hand.
  ifd.addEntry(IFDEntry({.tagID = 0x9214,
                         .tagSet = &Tags_EXIF::data,
                         .data = std::uint32_t{0},
                         .typeID = TYPE_SHORT,
                         .numData = 1}));
  ASSERT_NE(ifd.getProperty("SubjectArea"), nullptr);
  EXPECT_EQ(*ifd.getProperty("SubjectArea"), Value(std::uint32_t{0}));
  EXPECT_TRUE(ifd.deleteProperty("SubjectArea"));
  EXPECT_FALSE(ifd.hasProperty("SubjectArea"));
  EXPECT_TRUE(ifd.deleteProperty("Custom"));
  EXPECT_FALSE(ifd.hasProperty("Custom"));
  // A copy keeps properties that refer to its own entries.
  const IFD copy = ifd;
  ASSERT_NE(copy.getProperty("UnknownTag_0xa500"), nullptr);
  EXPECT_EQ(*copy.getProperty("UnknownTag_0xa500"), Value(std::uint32_t{22}));
}

TEST(IFD, CopiesAndMovesKeepEntriesAndValues) {
  // Small and large directories (their records kept differently), copied and moved before and
  // after their entries were first asked for, from the bytes of a buffer that is gone.
  for (const std::uint16_t count : {3, 40}) {
    for (const bool touchedFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " entries, touched first " << touchedFirst);
      std::optional<IFD> original;
      {
        ByteWriter w(Endian::LITTLE);
        w.u16(count);
        for (std::uint16_t i = 0; i < count; ++i) {  // unknown tags 0x1000.., LONG pairs
          w.u16(0x1000 + i).u16(TYPE_LONG).u32(2).u32(2 + count * 12 + 4 + i * 8);
        }
        w.u32(0);
        for (std::uint32_t i = 0; i < count; ++i) {
          w.u32(i).u32(i * 10);
        }
        rt::ByteBuffer buffer(w.bytes());
        buffer.setEndian(Endian::LITTLE);
        original.emplace(buffer, Tags_GPS::data, 0);
      }
      if (touchedFirst) {
        ASSERT_EQ(original->entries().size(), count);
      }
      const IFD copy = *original;
      IFD moved = std::move(*original);
      original.reset();
      for (const IFD* ifd : {&copy, static_cast<const IFD*>(&moved)}) {
        ASSERT_EQ(ifd->entries().size(), count);
        EXPECT_EQ(ifd->entryNumber(), count);
        const IFDEntry& last = ifd->entries().back();
        EXPECT_EQ(last.tagID(), 0x1000 + count - 1);
        EXPECT_EQ(last.data(), Value(std::vector<std::uint32_t>{count - 1u, (count - 1u) * 10}));
        EXPECT_NE(ifd->getProperty(last.tagName()), nullptr);
      }
    }
  }
}

TEST(IFD, EntriesHoldTheirValuesAndQuotients) {
  const std::vector<std::uint8_t> bytes = sampleDirectory(Endian::BIG);
  std::optional<IFD> ifd;
  {
    std::vector<std::uint8_t> copy = bytes;
    rt::ByteBuffer buffer = rt::ByteBuffer::view(copy);
    buffer.setEndian(Endian::BIG);
    ifd.emplace(buffer, Tags_EXIF::data, 0);
    copy.assign(copy.size(), 0xff);  // the directory copied what it needs
  }
  const std::vector<IFDEntry>& entries = ifd->entries();
  ASSERT_EQ(entries.size(), 8u);
  // A rational keeps its pair as read and gives its quotient as data.
  EXPECT_EQ(entries[1].originalData(), Value(URational{1, 160}));
  EXPECT_EQ(entries[1].data(), Value(1.0 / 160));
  EXPECT_NE(&entries[1].data(), &entries[1].originalData());
  EXPECT_TRUE(std::isnan(*entries[7].data().getIf<double>()));
  // Every other type gives its value as read as data, the very same object.
  EXPECT_EQ(entries[0].originalData(), Value(std::uint32_t{0}));
  EXPECT_EQ(&entries[0].data(), &entries[0].originalData());
  EXPECT_EQ(entries[4].data(), Value(std::uint32_t{22}));
  EXPECT_EQ(entries[3].data(), Value(std::string()));
  // An unknown type has no value.
  EXPECT_TRUE(entries[5].data().isNone());
  EXPECT_EQ(entries[5].type(), nullptr);
}

TEST(IFD, EntriesFirstAskedForFromSeveralThreadsAreTheSame) {
  const std::vector<std::uint8_t> bytes = sampleDirectory(Endian::LITTLE);
  rt::ByteBuffer buffer = rt::ByteBuffer::view(bytes);
  buffer.setEndian(Endian::LITTLE);
  const IFD ifd(buffer, Tags_EXIF::data, 0);
  std::vector<const std::vector<IFDEntry>*> seen(4, nullptr);
  std::vector<const Value*> values(4, nullptr);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&ifd, &seen, &values, i] {
        seen[i] = &ifd.entries();
        values[i] = ifd.getProperty("ExposureTime");
      });
    }
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], &ifd.entries());
    EXPECT_EQ(values[i], &ifd.entries()[6].data());
  }
  ASSERT_NE(values[0], nullptr);
  EXPECT_EQ(*values[0], Value(1.0 / 250));
}

// A primary directory at base 0 whose entries are Orientation (0x0112) SHORT values in the given
// order, with Make (0x010f) "x" between the first and the others so that the ids go back down.
IFD orientations(std::initializer_list<std::uint16_t> values) {
  ByteWriter w(Endian::BIG);
  w.u16(static_cast<std::uint16_t>(values.size() + 1));
  bool first = true;
  for (const std::uint16_t v : values) {
    w.u16(0x0112).u16(TYPE_SHORT).u32(1).u16(v).u16(0);
    if (first) {
      w.u16(0x010f).u16(TYPE_ASCII).u32(2).text("x").u8(0).u16(0);
      first = false;
    }
  }
  w.u32(0);
  rt::ByteBuffer buffer = rt::ByteBuffer(w.bytes());
  return IFD(buffer, Tags_PRIMARY::data, 0);
}

TEST(IFD, RepeatedTagKeepsTheLastTruthyValue) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint16_t> values;
    std::optional<std::uint32_t> property;
  };
  const Case cases[] = {
      {"a later truthy value overwrites", {1, 6}, 6},
      {"a later falsy value does not", {3, 0}, 3},
      {"a falsy value first, then a truthy one", {0, 8}, 8},
      {"the last truthy of several", {2, 0, 5, 0}, 5},
      {"only falsy values", {0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IFD ifd = orientations(c.values);
    ASSERT_EQ(ifd.entries().size(), c.values.size() + 1);
    ASSERT_NE(ifd.getProperty("Make"), nullptr);
    EXPECT_EQ(*ifd.getProperty("Make"), Value("x"));
    // The lookups find the first entry of the tag whatever holds the property.
    ASSERT_NE(ifd.getEntryByTagName("Orientation"), nullptr);
    EXPECT_EQ(ifd.getEntryByTagName("Orientation"), &ifd.entries()[0]);
    if (c.property) {
      ASSERT_NE(ifd.getProperty("Orientation"), nullptr);
      EXPECT_EQ(*ifd.getProperty("Orientation"), Value(*c.property));
    } else {
      EXPECT_FALSE(ifd.hasProperty("Orientation"));
    }
    const std::vector<std::string_view> names = ifd.propertyNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Orientation"), c.property ? 1 : 0);
  }
}

TEST(IFD, LookupsOnALargeDirectoryFollowTheListOrderRules) {
  // 300 SHORT entries over 40 ids (known and unknown), out of order and repeated, with values
  // 0, 1 and 2: large enough for the lookups to use their index.
  constexpr std::uint16_t COUNT = 300;
  const auto idOf = [](std::uint32_t i) {
    return static_cast<std::uint16_t>((i * 7) % 40 < 20 ? 0xa500 + (i * 7) % 40 : 0x829a);
  };
  ByteWriter w(Endian::BIG);
  w.u16(COUNT);
  for (std::uint32_t i = 0; i < COUNT; ++i) {
    w.u16(i % 11 == 0 ? static_cast<std::uint16_t>(0x8000 + i % 5) : idOf(i))
        .u16(TYPE_SHORT)
        .u32(1)
        .u16(static_cast<std::uint16_t>(i % 3))
        .u16(0);
  }
  w.u32(0);
  rt::ByteBuffer buffer = rt::ByteBuffer::view(w.bytes());
  IFD ifd(buffer, Tags_EXIF::data, 0);

  // What each lookup must give, from the entries in list order: the first entry of an id or
  // name, and the property of the last truthy entry of a name.
  const auto check = [](const IFD& d) {
    const std::vector<IFDEntry>& entries = d.entries();
    for (const IFDEntry& probe : entries) {
      SCOPED_TRACE(probe.tagName());
      const IFDEntry* firstOfID = nullptr;
      const IFDEntry* firstOfName = nullptr;
      for (const IFDEntry& e : entries) {
        firstOfID = firstOfID == nullptr && e.tagID() == probe.tagID() ? &e : firstOfID;
        firstOfName = firstOfName == nullptr && e.tagName() == probe.tagName() ? &e : firstOfName;
      }
      EXPECT_EQ(d.getEntryByTagID(probe.tagID()), firstOfID);
      EXPECT_EQ(d.getEntryByTagName(probe.tagName()), firstOfName);
    }
    EXPECT_EQ(d.getEntryByTagID(0x1234), nullptr);
    EXPECT_EQ(d.getEntryByTagName("FNumber"), nullptr);
    EXPECT_EQ(d.getEntryByTagName(""), nullptr);
    EXPECT_EQ(d.getProperty("FNumber"), nullptr);
  };
  check(ifd);
  for (const std::string_view name : {"ExposureTime", "UnknownTag_0xa503", "UnknownTag_0x8004"}) {
    SCOPED_TRACE(name);
    const Value* last = nullptr;
    for (const IFDEntry& e : ifd.entries()) {
      last = e.tagName() == name && e.data().isTruthy() ? &e.data() : last;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ifd.getProperty(name), last);
  }

  // Changes are seen by the next lookup.
  ifd.addEntry(IFDEntry({.tagID = 0x829a, .tagSet = &Tags_EXIF::data, .data = Value(
                                                                            std::uint32_t{0}),
                         .typeID = TYPE_SHORT, .numData = 1}));
  ASSERT_NE(ifd.getProperty("ExposureTime"), nullptr);
  EXPECT_EQ(*ifd.getProperty("ExposureTime"), Value(std::uint32_t{0}));
  EXPECT_EQ(ifd.getEntryByTagName("ExposureTime"), &ifd.entries()[ifd.getEntryByTagID(0x829a) -
                                                                  ifd.entries().data()]);
  EXPECT_EQ(ifd.getProperty("ExposureTime"), &ifd.entries().back().data());
  ifd.addEntry(IFDEntry({.tagID = 0x829d, .tagSet = &Tags_EXIF::data, .data = Value("f/2")}));
  EXPECT_EQ(ifd.getEntryByTagName("FNumber"), &ifd.entries().back());
  EXPECT_EQ(ifd.getEntryByTagID(0x829d), &ifd.entries().back());
  EXPECT_TRUE(ifd.deleteProperty("UnknownTag_0xa503"));
  EXPECT_EQ(ifd.getProperty("UnknownTag_0xa503"), nullptr);
  ifd.setProperty("UnknownTag_0xa505", Value("set by name"));
  ASSERT_NE(ifd.getProperty("UnknownTag_0xa505"), nullptr);
  EXPECT_EQ(*ifd.getProperty("UnknownTag_0xa505"), Value("set by name"));
  EXPECT_NE(ifd.getEntryByTagName("UnknownTag_0xa505"), nullptr);  // the entries stay

  // Copies and moves look up their own entries.
  const IFD copy(ifd);
  ASSERT_NE(copy.getEntryByTagID(0x829d), nullptr);
  EXPECT_EQ(copy.getEntryByTagID(0x829d), &copy.entries().back());
  IFD moved(std::move(ifd));
  EXPECT_EQ(moved.getEntryByTagID(0x829d), &moved.entries().back());
  IFD assigned(Tags_EXIF::data);
  assigned = copy;
  EXPECT_EQ(assigned.getEntryByTagName("FNumber"), &assigned.entries().back());
  EXPECT_EQ(assigned.getProperty("FNumber"), &assigned.entries().back().data());
}

TEST(IFD, AsciiStartingWithNulIsAnEmptyTextWithoutProperty) {
  // A blank description is often written as NULs, or as a NUL before left-over text.
  for (const bool inline4 : {true, false}) {
    SCOPED_TRACE(inline4 ? "in the value field" : "at an offset");
    ByteWriter w(Endian::LITTLE);
    w.u16(2);
    if (inline4) {
      w.u16(0x010e).u16(TYPE_ASCII).u32(4).u8(0).text("ab").u8(0);
    } else {
      w.u16(0x010e).u16(TYPE_ASCII).u32(8).u32(2 + 2 * 12 + 4);
    }
    w.u16(0x010f).u16(TYPE_ASCII).u32(3).text("Ok").u8(0).u8(0);
    w.u32(0);
    w.u8(0).text("leftover");
    rt::ByteBuffer buffer = rt::ByteBuffer::view(w.bytes());
    buffer.setEndian(Endian::LITTLE);
    const IFD ifd(buffer, Tags_PRIMARY::data, 0);
    const IFDEntry* description = ifd.getEntryByTagName("ImageDescription");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->data(), Value(std::string()));
    EXPECT_EQ(description->numData(), inline4 ? 4u : 8u);
    EXPECT_FALSE(ifd.hasProperty("ImageDescription"));
    ASSERT_NE(ifd.getProperty("Make"), nullptr);
    EXPECT_EQ(*ifd.getProperty("Make"), Value("Ok"));
  }
}

TEST(IFD, OverlappingValuesAreReadWithinABoundOfTheBufferSize) {
  // `entries` UNDEFINED entries that all point at the same `count` bytes after the directory.
  const auto directory = [](std::uint16_t entries, std::uint32_t count) {
    ByteWriter w(Endian::BIG);
    w.u16(entries);
    const std::uint32_t values = 2 + entries * 12u + 4;
    for (std::uint16_t i = 0; i < entries; ++i) {
      w.u16(static_cast<std::uint16_t>(0xa500 + i)).u16(TYPE_UNDEFINED).u32(count).u32(values);
    }
    w.u32(0);
    for (std::uint32_t i = 0; i < count; ++i) {
      w.u8(static_cast<std::uint8_t>(i + 1));
    }
    return w.bytes();
  };
  // Values may share bytes: a few entries on one stretch (several tags naming one text, a
  // directory of a small block whose values all sit on its last bytes) read in full, even when
  // together they claim more bytes than the buffer holds.
  struct Shared {
    const char* name;
    std::uint16_t entries;
    std::uint32_t count;
  };
  for (const Shared& c : {Shared{"three entries on a stretch shorter than the buffer", 3, 20},
                          Shared{"four entries on most of the buffer", 4, 100},
                          Shared{"a dozen entries on one value", 12, 500}}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = directory(c.entries, c.count);
    rt::ByteBuffer buffer = rt::ByteBuffer::view(bytes);
    const IFD ifd(buffer, Tags_EXIF::data, 0);
    std::size_t decoded = 0;
    for (const IFDEntry& entry : ifd.entries()) {
      ASSERT_NE(entry.data().getIf<std::vector<std::uint8_t>>(), nullptr);
      EXPECT_EQ(entry.data().getIf<std::vector<std::uint8_t>>()->at(c.count - 1),
                static_cast<std::uint8_t>(c.count));
      decoded += entry.data().size();
    }
    EXPECT_EQ(decoded, std::size_t{c.entries} * c.count);
  }

  // Values that claim many times the bytes the buffer holds can only overlap again and again (a
  // 60 KB block of 4,900 such entries would decode to 290 MB): refused before any is decoded.
  struct Case {
    const char* name;
    std::uint16_t entries;
    std::uint32_t count;
  };
  for (const Case& c : {Case{"a few long values", 4, 40000}, Case{"many entries", 4900, 2000}}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = directory(c.entries, c.count);
    rt::ByteBuffer over = rt::ByteBuffer::view(bytes);
    try {
      const IFD refused(over, Tags_EXIF::data, 0);
      ADD_FAILURE() << "no error";
    } catch (const rt::EndOfDataError& e) {
      EXPECT_NE(std::string(e.what()).find("overlap"), std::string::npos) << e.what();
    }
  }
}

TEST(IFD, DirectoryPastTheEndRaisesEndOfData) {
  // 0xFFFF entries announced, only one present: refused before anything is reserved.
  ByteWriter w(Endian::BIG);
  w.u16(0xFFFF).u16(0x9209).u16(TYPE_SHORT).u32(1).u32(0);
  rt::ByteBuffer buffer = rt::ByteBuffer::view(w.bytes());
  EXPECT_THROW(IFD(buffer, Tags_EXIF::data, 0), rt::EndOfDataError);
  rt::ByteBuffer empty;
  EXPECT_THROW(IFD(empty, Tags_EXIF::data, 0), rt::EndOfDataError);
}

}  // namespace
}  // namespace dw::exif

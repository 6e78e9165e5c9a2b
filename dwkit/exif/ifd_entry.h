// One entry of a TIFF image file directory: a tag id, a value type, a count and the value.
// Entries are read from an EXIF block's bytes by `IFD`, or built by callers from a `Record` of
// their own values.
//
// clang-format off
//   dw::exif::IFDEntry entry(bytes, dw::exif::Tags_EXIF::data, header.position());
//   entry.tagName();  // "ExposureTime"
//   entry.data();     // 0.00625 (the quotient of the RATIONAL 1/160)
// clang-format on
//
// Names are static texts from the tag tables; only an id that the table lacks gets a name of its
// own ("UnknownTag_0x" and the id in lower-case hexadecimal), kept inside the entry.
//
// Every entry holds its decoded value itself: an entry needs neither the bytes it was read from
// nor its directory, and reading its value is a plain read (safe from several threads at once).
// A directory makes its entries, values included, in one pass the first time they are asked for.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dwkit/exif/tag_table.h"
#include "dwkit/exif/value.h"
#include "dwkit/runtime/files/byte_buffer.h"

namespace dw::exif {

class IFD;

class IFDEntry {
 public:
  // The caller's own values for an entry. `tagSet` must not be null. A text `data` makes the
  // entry ASCII with the text's UTF-8 byte count; otherwise `typeID` and `numData` are taken.
  struct Record {
    std::uint16_t tagID = 0;
    const TagTable* tagSet = nullptr;
    Value data = Value();
    std::uint16_t typeID = 0;
    std::uint32_t numData = 0;
  };

  // Only IFD can make one: it marks the constructors with which a directory makes its entries.
  class DirectoryKey {
    friend class IFD;
    friend class IFDEntry;
    DirectoryKey() = default;
  };

  // Reads the 12-byte entry at the buffer's position, in the buffer's byte order, and leaves the
  // buffer at the next entry. A value longer than 4 bytes is read at `base` plus the entry's
  // offset (64-bit arithmetic). Throws rt::EndOfDataError when the entry or its value reaches
  // past the end of the buffer; an unknown type id gives no value and no error. The value is
  // decoded at once, so the buffer's bytes may go afterwards. `tagSet` must outlive the entry
  // (the tables are static).
  IFDEntry(rt::ByteBuffer& bytes, const TagTable& tagSet, std::uint64_t base);
  // Builds an entry from `obj`. Throws rt::InvalidArgumentError when `obj.tagSet` is null.
  explicit IFDEntry(const Record& obj);

  // A copy holds its own decoded value.
  IFDEntry(const IFDEntry& other) = default;
  IFDEntry& operator=(const IFDEntry& other) = default;
  IFDEntry(IFDEntry&& other) noexcept = default;
  IFDEntry& operator=(IFDEntry&& other) noexcept = default;
  ~IFDEntry() = default;

  std::uint16_t tagID() const { return m_tagID; }
  // Stores a new id; the name and rows stay those of the old id.
  void setTagID(std::uint16_t id) { m_tagID = id; }
  // The table the entry was named against.
  const TagTable& tagSet() const { return *m_tagSet; }
  // The table's rows with the entry's id: one row, or none.
  std::span<const TagRow> tag() const;
  // The row's field name, or "UnknownTag_0x..." for an id the table lacks.
  std::string_view tagName() const {
    return hasStaticName() ? m_row->fieldName : std::string_view(m_fallbackName, m_fallbackLength);
  }
  // Whether tagName() is static text from the table (and so outlives the entry).
  bool hasStaticName() const { return m_row != nullptr && !m_row->fieldName.empty(); }

  std::uint16_t typeID() const { return m_typeID; }
  // Stores a new type id; type() and the value stay as they were.
  void setTypeID(std::uint16_t id);
  // The type record, or null for a type id other than 1 to 12.
  const ValueType* type() const { return m_type; }
  std::uint32_t numData() const { return m_numData; }
  // Stores a new count; the value stays as it was.
  void setNumData(std::uint32_t count);

  // The value as read: a number, a pair, an array, a text, or none. The reference is valid while
  // the entry lives and its value is not replaced.
  const Value& originalData() const { return m_original; }
  // Replaces the value as read; data() follows it.
  void setOriginalData(Value value);
  // The decoded value: for RATIONAL and SRATIONAL the quotients as 64-bit reals (an infinity or
  // not-a-number for a zero denominator), for every other type the value as read. Valid as long
  // as originalData()'s reference; the same reference when there are no quotients.
  const Value& data() const { return m_hasQuotients ? m_quotients : m_original; }

  // For IFD: an entry with the fields read from its 12 bytes, its value decoded at once; `type`
  // is the record of `typeID`, `field` the entry's 4-byte value field, and `value` null when the
  // value is in that field, otherwise the value's bytes (count × size of them), checked to be
  // there.
  IFDEntry(DirectoryKey, const TagTable& tagSet, std::uint16_t tagID, std::uint16_t typeID,
           const ValueType* type, std::uint32_t count, const std::uint8_t* field,
           const std::uint8_t* value, bool littleEndian);

 private:
  friend class IFD;  // keeps m_isProperty

  void lookUpName();
  // Writes "UnknownTag_0x" and the id into m_fallbackName.
  void writeFallbackName();
  // Sets m_quotients from m_original for the rational types (by the type record).
  void setQuotients();
  template <typename Pair>
  void setQuotientsOf(const std::vector<Pair>& pairs);

  const TagTable* m_tagSet;
  const TagRow* m_row = nullptr;
  const ValueType* m_type = nullptr;
  Value m_original;
  Value m_quotients;  // for RATIONAL and SRATIONAL: the quotients of m_original
  std::uint32_t m_numData = 0;
  std::uint16_t m_tagID = 0;
  std::uint16_t m_typeID = 0;
  bool m_hasQuotients = false;
  bool m_isProperty = false;  // whether this entry holds its directory's property of its name
  std::uint8_t m_fallbackLength = 0;
  char m_fallbackName[18] = {};  // "UnknownTag_0x" and up to four hex digits; m_fallbackLength used
};

}  // namespace dw::exif

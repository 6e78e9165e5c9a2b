// One TIFF image file directory of an EXIF block: its entries in file order and, beside them, a
// small record of named properties, one per entry name, holding the entry's decoded value.
//
//   dw::exif::IFD exif(bytes, dw::exif::Tags_EXIF::data, base);
//   if (const dw::exif::Value* v = exif.getProperty("FNumber")) { ... }
//   exif.getEntryByTagName("Flash");  // found even when its value is 0 and it has no property
//
// While reading, a property is set only for a truthy value (see Value::isTruthy); addEntry sets
// it whatever the value. Property names of known tags are the tables' static texts.
//
// A directory read from a buffer that owns its bytes shares them (see rt::ByteBuffer::share) and
// its entries decode their values from them on demand; read from a view, it copies the stretch
// of bytes that its values occupy. Either way it needs nothing from the caller afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dwkit/exif/ifd_entry.h"
#include "dwkit/exif/tag_table.h"
#include "dwkit/exif/value.h"
#include "dwkit/runtime/byte_buffer.h"

namespace dw::exif {

class IFD {
 public:
  // Reads the directory at the buffer's position: a 2-byte entry count, then the 12-byte
  // entries, whose values at an offset are read at `base` plus the offset. Leaves the buffer
  // after the last entry (at the next-directory offset). Throws rt::EndOfDataError when the
  // directory or a value reaches past the end of the buffer. `tagSet` must outlive the directory.
  // A buffer that owns its bytes alone becomes a shared one (rt::ByteBuffer::share).
  IFD(rt::ByteBuffer& bytes, const TagTable& tagSet, std::uint64_t base);
  // A blank directory: no entries, count 0.
  explicit IFD(const TagTable& tagSet);

  // Copies share the bytes that the entries' values are read from.
  IFD(const IFD& other);
  IFD& operator=(const IFD& other);
  IFD(IFD&&) noexcept = default;
  IFD& operator=(IFD&&) noexcept = default;
  ~IFD() = default;

  const TagTable& tagSet() const { return *m_tagSet; }
  // The table's level text, such as "0th IFD Exif Private Tags".
  std::string_view level() const { return m_tagSet->level(); }

  // The entries in file order, then the added ones in the order they were added.
  const std::vector<IFDEntry>& entries() const { return m_entries; }
  // The entry count: the count read, plus one per added entry.
  std::uint32_t entryNumber() const { return m_entryNumber; }
  // The first entry with this id or name, or null.
  const IFDEntry* getEntryByTagID(std::uint16_t id) const;
  const IFDEntry* getEntryByTagName(std::string_view name) const;

  // Appends `entry` and sets the property of its name to its decoded value, whatever that is.
  // Does nothing for std::nullopt.
  void addEntry(std::optional<IFDEntry> entry);

  // The named properties. getProperty gives null for a name that has none; the pointer is valid
  // until the directory changes.
  const Value* getProperty(std::string_view name) const;
  bool hasProperty(std::string_view name) const { return getProperty(name) != nullptr; }
  void setProperty(std::string_view name, Value value);
  // Removes the property; false when there was none. The entry behind it stays.
  bool deleteProperty(std::string_view name);
  // The names of the properties: those of entries in entry order, then those set by name.
  std::vector<std::string_view> propertyNames() const;

 private:
  friend class ExifInfo;  // follows the pointer properties without decoding them

  // The entry holding the property named by `row`, a row of this directory's table; null when
  // there is none or it was set by name.
  IFDEntry* findEntryProperty(const TagRow& row);
  template <bool LITTLE>
  void readEntries(rt::ByteBuffer& bytes, std::uint32_t count, std::uint64_t base);
  // Copies the bytes that the entries' values occupy out of a buffer that the directory does not
  // own, and reads them there from then on.
  void copyValueBytes();

  // A property is held either by an entry (flagged inside the entry; its value is the entry's
  // data) or, when set by name, in m_ownProperties. At most one holder per name.
  IFDEntry* findEntryProperty(std::string_view name);
  void releaseName(std::string_view name);

  const TagTable* m_tagSet;
  std::shared_ptr<const void> m_bytes;  // keeps the entries' undecoded values alive
  std::uint32_t m_entryNumber = 0;
  std::vector<IFDEntry> m_entries;
  std::vector<std::pair<std::string, Value>> m_ownProperties;
};

}  // namespace dw::exif

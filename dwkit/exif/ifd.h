// One TIFF image file directory of an EXIF block: its entries in file order and, beside them, a
// small record of named properties, one per entry name, holding the entry's decoded value.
//
// clang-format off
//   dw::exif::IFD exif(bytes, dw::exif::Tags_EXIF::data, base);
//   if (const dw::exif::Value* v = exif.getProperty("FNumber")) { ... }
//   exif.getEntryByTagName("Flash");  // found even when its value is 0 and it has no property
// clang-format on
//
// While reading, a property is set only for a truthy value (see Value::isTruthy); addEntry sets
// it whatever the value. Property names of known tags are the tables' static texts.
//
// A directory read from a buffer that owns its bytes shares them (see rt::ByteBuffer::share);
// read from a view, it copies the stretch of bytes that its values occupy. Either way it needs
// nothing from the caller afterwards. Reading keeps each entry as a small packed record of its
// 12 bytes and its property flag; the IFDEntry objects, their values decoded, are made from those
// records in one pass the first time they are asked for (entries, lookups, properties).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dwkit/exif/ifd_entry.h"
#include "dwkit/exif/tag_table.h"
#include "dwkit/exif/value.h"
#include "dwkit/runtime/files/byte_buffer.h"

namespace dw::exif {

class IFD {
 public:
  // Reads the directory at the buffer's position: a 2-byte entry count, then the 12-byte
  // entries, whose values at an offset are read at `base` plus the offset. Leaves the buffer
  // after the last entry (at the next-directory offset). Throws rt::EndOfDataError when the
  // directory or a value reaches past the end of the buffer, and also when the values at offsets
  // together claim far more bytes than the buffer holds after `base` (see valueRoom: values that
  // overlap over and over, whose reading would cost many times the block's size). `tagSet` must outlive the
  // directory.
  // A buffer that owns its bytes alone becomes a shared one (rt::ByteBuffer::share).
  IFD(rt::ByteBuffer& bytes, const TagTable& tagSet, std::uint64_t base);
  // A blank directory: no entries, count 0.
  explicit IFD(const TagTable& tagSet);

  // Copies share the bytes that the entries' values are read from.
  IFD(const IFD& other);
  IFD& operator=(const IFD& other);
  IFD(IFD&& other) noexcept;
  IFD& operator=(IFD&& other) noexcept;
  ~IFD();

  const TagTable& tagSet() const { return *m_tagSet; }
  // The table's level text, such as "0th IFD Exif Private Tags".
  std::string_view level() const { return m_tagSet->level(); }

  // The entries in file order, then the added ones in the order they were added. Made, values
  // decoded, on the first call (safe from several threads at once); valid until the directory
  // changes.
  const std::vector<IFDEntry>& entries() const;
  // The entry count: the count read, plus one per added entry.
  std::uint32_t entryNumber() const { return m_entryNumber; }
  // The first entry with this id or name, or null. On a directory of many entries these and
  // getProperty look up an index made on the first such call (safe from several threads at
  // once), so that looking up every entry of a crafted directory costs n log n, not n squared.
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
  friend class ExifInfo;  // follows the pointer properties without making entries

  // One entry as read: its 12 bytes in fields, and whether it holds its name's property.
  struct RawEntry {
    const std::uint8_t* value;  // the value's bytes when longer than 4, else null
    std::uint32_t numData;
    std::uint16_t tagID;
    std::uint16_t typeID;
    std::uint8_t field[4];  // the entry's value field
    bool isProperty;
  };

  // Small directories keep their records inside the object.
  static constexpr std::uint32_t INLINE_RECORDS = 16;

  // The records as read.
  std::span<RawEntry> raw() { return {m_heapRaw ? m_heapRaw.get() : m_inlineRaw, m_rawCount}; }
  std::span<const RawEntry> raw() const {
    return {m_heapRaw ? m_heapRaw.get() : m_inlineRaw, m_rawCount};
  }
  // Makes room for `count` records (their content unset) and copies `from` into them, if given.
  void setRaw(std::uint32_t count, const RawEntry* from);
  void moveRawFrom(IFD& other) noexcept;
  // The entries, made from the records on the first call.
  std::vector<IFDEntry>& built() const;

  // Positions in the entry list, each list sorted for binary search.
  struct Index {
    std::vector<std::uint32_t> firstByID;    // the first entry of each id, by id
    std::vector<std::uint32_t> firstByName;  // the first entry of each name, by name
    std::vector<std::uint32_t> holders;      // the entries that hold their name's property, by name
  };
  // Directories up to this many entries are searched in order: an index costs more there.
  static constexpr std::size_t INDEXED_ENTRIES = 64;
  // The index of the entries, made on the first call; null for a directory of few entries.
  const Index* index() const;
  // Drops the index: called by everything that changes the entries or their property flags.
  void dropIndex();
  // The entry of `name` in `positions` (sorted by name), or null.
  const IFDEntry* findByName(const std::vector<std::uint32_t>& positions,
                             std::string_view name) const;
  // For the walk: the property of the entry with tag `tagID` as one integral number
  // (Value::getUnsigned); false when there is none or it is something else.
  bool getUnsignedProperty(std::uint16_t tagID, std::uint64_t* out) const;
  // For the walk: removes the property of the entry with tag `tagID`.
  void deleteProperty(std::uint16_t tagID);
  // For the walk: the bytes that the values at offsets occupy, overlaps counted again.
  std::uint64_t valueBytes() const { return m_valueBytes; }
  // The value bytes that directories may claim from `available` bytes: values may share bytes
  // (several tags naming one text, a thumbnail directory reusing the primary's resolutions), so
  // a block may claim twice its bytes, and a small block a fixed allowance beyond that. Reading
  // every value then costs at most a small multiple of the block's size.
  static constexpr std::uint64_t VALUE_ROOM_FACTOR = 2;
  static constexpr std::uint64_t VALUE_ROOM_ALLOWANCE = 64 * 1024;
  static std::uint64_t valueRoom(std::uint64_t available) {
    return VALUE_ROOM_FACTOR * available + VALUE_ROOM_ALLOWANCE;  // available is below 2^62
  }
  // Throws rt::EndOfDataError when values claim more than valueRoom(available) bytes.
  static void requireValueRoom(std::uint64_t claimed, std::uint64_t available) {
    if (claimed > valueRoom(available)) {
      throwValueRoom(claimed, available);
    }
  }
  [[noreturn]] static void throwValueRoom(std::uint64_t claimed, std::uint64_t available);
  // Leaves each tag's property with the last entry of the tag that took one while reading.
  [[gnu::noinline]] void keepLastProperties();
  // The index of the record that holds the property of tag `tagID`, or -1. Before the entries
  // are made at most one record per tag holds one; the search runs from the end, where the
  // pointers the walk asks for (high ids, or last in the thumbnail directory) usually are.
  std::int64_t findRawProperty(std::uint16_t tagID) const;
  template <bool LITTLE>
  void readEntries(rt::ByteBuffer& bytes, std::uint32_t count, std::uint64_t base);
  // Copies the bytes that the values occupy out of a buffer that the directory does not own,
  // and reads them there from then on.
  void copyValueBytes();
  // A property is held either by an entry (flagged inside the entry; its value is the entry's
  // data) or, when set by name, in m_ownProperties. At most one holder per name.
  IFDEntry* findEntryProperty(std::string_view name);
  void releaseName(std::string_view name);

  const TagTable* m_tagSet;
  std::shared_ptr<const void> m_bytes;  // keeps the undecoded values alive
  std::uint32_t m_entryNumber = 0;
  bool m_littleEndian = false;
  std::uint64_t m_valueBytes = 0;  // see valueBytes()
  // The entries as read. Once m_entries is made, it holds the entries and their property flags
  // and the records are no longer consulted.
  std::uint32_t m_rawCount = 0;
  RawEntry m_inlineRaw[INLINE_RECORDS];
  std::unique_ptr<RawEntry[]> m_heapRaw;
  mutable std::atomic<std::vector<IFDEntry>*> m_entries{nullptr};
  mutable std::atomic<Index*> m_index{nullptr};
  std::vector<std::pair<std::string, Value>> m_ownProperties;
};

}  // namespace dw::exif

/*
 * Parses a TIFF directory into packed records, checks that every value at an offset lies inside
 * the buffer, and turns the records into decoded entries only when a caller needs them. Records
 * carry the property flags until built() publishes m_entries; from then on the flags inside the
 * entries count, and lookups by tag id choose their source by testing that pointer. Entries and
 * index are created lazily under const methods and published by compare-and-swap, so concurrent
 * readers agree on one copy. Whatever changes entries or flags after that must first drop the
 * index, which stores positions and holders.
 */
#include "dwkit/exif/ifd.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <utility>

#include "dwkit/exif/internal/raw_value.h"

namespace dw::exif {

namespace {
// Two bytes of id, two of type, four of count and a four-byte value field. The 64-bit type makes
// count * ENTRY_SIZE a 64-bit product, at most 65535 * 12 = 786420.
constexpr std::uint64_t ENTRY_SIZE = 12;
}

// share() runs in the initializer list, before any pointer into the bytes is taken; the records
// store such pointers, and m_bytes is what keeps them valid.
IFD::IFD(rt::ByteBuffer& bytes, const TagTable& tagSet, std::uint64_t base)
    : m_tagSet(&tagSet), m_bytes(bytes.share()) {
  const std::uint16_t count = bytes.readUnsignedShort();
  bytes.require(count * ENTRY_SIZE);  // the entries must be there before room is made for them
  m_entryNumber = count;
  setRaw(count, nullptr);
  const std::uint64_t start = bytes.position();
  m_littleEndian = bytes.endian() == rt::Endian::LITTLE;
  // The byte order is settled once here and passed as a template argument, so the entry loop does
  // not have to test it at run time.
  if (m_littleEndian) {
    readEntries<true>(bytes, count, base);
  } else {
    readEntries<false>(bytes, count, base);
  }
  // readEntries walks plain pointers and leaves the buffer's position alone unless it is about to
  // throw, so the step past the entries is made here.
  bytes.setPosition(start + count * ENTRY_SIZE);
  if (m_bytes == nullptr) {
    copyValueBytes();
  }
}

template <bool LITTLE>
void IFD::readEntries(rt::ByteBuffer& bytes, std::uint32_t count, std::uint64_t base) {
  const std::uint8_t* const data = bytes.bytes().data();
  const std::uint64_t size = bytes.length();
  const std::uint8_t* raw = data + bytes.position();
  // The local pointer named raw hides the method of that name, hence this->.
  RawEntry* const entries = this->raw().data();
  // Within one table a name belongs to one id and an id to one name, so while ids ascend (as
  // they should in a directory) a name cannot have been seen before: only a directory whose ids
  // do not ascend needs the pass below that leaves each name's property with its last holder.
  std::int32_t highestID = -1;
  bool ascending = true;
  std::uint64_t valueBytes = 0;
  for (std::uint32_t i = 0; i < count; ++i, raw += ENTRY_SIZE) {
    RawEntry& entry = entries[i];
    entry.tagID = internal::load16(raw, LITTLE);
    entry.typeID = internal::load16(raw + 2, LITTLE);
    entry.numData = internal::load32(raw + 4, LITTLE);
    std::memcpy(entry.field, raw + 8, 4);
    entry.value = nullptr;
    entry.isProperty = false;
    const ValueType* type = valueTypeById(entry.typeID);
    if (type == nullptr) {
      continue;  // no value, no property
    }
    // Widened before multiplying: a count of 0x40000001 with 4-byte items would wrap to 4 in 32
    // bits and pass for a value stored inside the entry.
    const std::uint64_t total = static_cast<std::uint64_t>(entry.numData) * type->size;
    // Exactly 4 bytes still fit in the entry's field: two 2-byte numbers are read from there,
    // three (6 bytes) from an offset.
    if (total > 4) {
      const std::uint64_t at = base + internal::load32(raw + 8, LITTLE);  // below 2^33
      // Testing at > size first keeps size - at from wrapping. With size 100 and at 90, a total of
      // 10 passes and 11 fails.
      if (at > size || total > size - at) {
        bytes.setPosition(at);  // throws the buffer's end-of-data error
        bytes.require(total);
      }
      entry.value = data + at;
      valueBytes += total;
    }
    // An equal id counts as not ascending, so ids 1, 3, 3 trigger the later pass. Entries of
    // unknown type never get here, which is harmless because they hold no property.
    if (entry.tagID > highestID) {
      highestID = entry.tagID;
    } else {
      ascending = false;
    }
    // Truthiness is judged on the undecoded bytes, so no entry object has to be built while
    // reading.
    entry.isProperty = internal::rawIsTruthy(entry.value != nullptr ? entry.value : entry.field,
                                             entry.typeID, entry.numData, LITTLE);
  }
  // Overlapping values are counted once per entry. With 1000 bytes after base the limit is 2 *
  // 1000 + 65536 = 67536, and a larger sum throws before the directory is complete.
  requireValueRoom(valueBytes, size - base);
  m_valueBytes = valueBytes;
  if (!ascending) {
    keepLastProperties();
  }
}

void IFD::keepLastProperties() {
  // A later truthy entry of a name takes the property from an earlier one; a falsy one never
  // held it. One pass from the end, so a directory of repeated ids costs linear time. (Out of
  // line: the set's 8 KiB of stack stays out of the frame of every directory read.)
  std::bitset<65536> seen;
  const std::span<RawEntry> records = raw();
  for (std::size_t i = records.size(); i-- > 0;) {
    RawEntry& entry = records[i];
    // Falsy entries are skipped without marking the id. Three entries of one id flagged true,
    // true, false end as false, true, false: the second is met first from the end and keeps the
    // property, the first loses it.
    if (entry.isProperty) {
      entry.isProperty = !seen.test(entry.tagID);
      seen.set(entry.tagID);
    }
  }
}

void IFD::throwValueRoom(std::uint64_t claimed, std::uint64_t available) {
  // Values may share bytes, but values that claim many times the bytes there are can only
  // overlap over and over: decoding them would cost far more memory and time than the block's
  // size.
  throw rt::EndOfDataError("EXIF values claim " + std::to_string(claimed) + " bytes, more than " +
                           std::to_string(valueRoom(available)) + " for the " +
                           std::to_string(available) +
                           " bytes after the TIFF header: they overlap beyond what is read");
}

void IFD::copyValueBytes() {
  const std::uint8_t* low = nullptr;
  const std::uint8_t* high = nullptr;
  for (const RawEntry& entry : raw()) {
    if (entry.value != nullptr) {
      // The type lookup cannot give null here, since readEntries sets value only for entries whose
      // type is known.
      const std::uint8_t* end = entry.value + static_cast<std::uint64_t>(entry.numData) *
                                                  valueTypeById(entry.typeID)->size;
      low = low == nullptr || entry.value < low ? entry.value : low;
      high = high == nullptr || end > high ? end : high;
    }
  }
  if (low == nullptr) {
    return;  // every value is inside its entry
  }
  // One block from the first value byte to the last: never more than the buffer holds, however
  // many entries share a stretch.
  const std::size_t length = static_cast<std::size_t>(high - low);
  std::shared_ptr<std::uint8_t[]> block = std::make_shared_for_overwrite<std::uint8_t[]>(length);
  std::memcpy(block.get(), low, length);
  for (RawEntry& entry : raw()) {
    if (entry.value != nullptr) {
      entry.value = block.get() + (entry.value - low);
    }
  }
  m_bytes = std::move(block);
}

IFD::IFD(const TagTable& tagSet) : m_tagSet(&tagSet) {}

IFD::IFD(const IFD& other)
    : m_tagSet(other.m_tagSet),
      m_bytes(other.m_bytes),
      m_entryNumber(other.m_entryNumber),
      m_littleEndian(other.m_littleEndian),
      m_valueBytes(other.m_valueBytes),
      m_ownProperties(other.m_ownProperties) {
  // The value pointers are copied as they are and stay valid because the copy also shares m_bytes.
  // The index is not copied; the copy makes its own when a lookup needs one.
  setRaw(other.m_rawCount, other.raw().data());
  if (const std::vector<IFDEntry>* entries = other.m_entries.load(std::memory_order_acquire)) {
    m_entries.store(new std::vector<IFDEntry>(*entries), std::memory_order_release);
  }
}

IFD& IFD::operator=(const IFD& other) {
  if (this != &other) {
    // All copying that can throw happens in a temporary, so a failure leaves this directory
    // unchanged; the move that follows is noexcept.
    IFD copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IFD::IFD(IFD&& other) noexcept
    : m_tagSet(other.m_tagSet),
      m_bytes(std::move(other.m_bytes)),
      m_entryNumber(other.m_entryNumber),
      m_littleEndian(other.m_littleEndian),
      m_valueBytes(other.m_valueBytes),
      m_entries(other.m_entries.exchange(nullptr, std::memory_order_acq_rel)),
      m_ownProperties(std::move(other.m_ownProperties)) {
  other.dropIndex();  // its entries are ours now
  moveRawFrom(other);
}

IFD& IFD::operator=(IFD&& other) noexcept {
  if (this != &other) {
    dropIndex();
    other.dropIndex();
    m_tagSet = other.m_tagSet;
    m_bytes = std::move(other.m_bytes);
    m_entryNumber = other.m_entryNumber;
    m_littleEndian = other.m_littleEndian;
    m_valueBytes = other.m_valueBytes;
    moveRawFrom(other);
    // The inner exchange detaches the other directory's list, the outer one installs it here and
    // hands back the old list for deletion. Each list thus has one owner throughout.
    delete m_entries.exchange(other.m_entries.exchange(nullptr, std::memory_order_acq_rel),
                              std::memory_order_acq_rel);
    m_ownProperties = std::move(other.m_ownProperties);
  }
  return *this;
}

void IFD::setRaw(std::uint32_t count, const RawEntry* from) {
  m_heapRaw.reset();
  // m_heapRaw being null is what tells raw() to use the inline array, so it is reset first and
  // allocated only for more than INLINE_RECORDS records.
  if (count > INLINE_RECORDS) {
    m_heapRaw = std::make_unique_for_overwrite<RawEntry[]>(count);
  }
  m_rawCount = count;
  if (from != nullptr && count > 0) {
    std::memcpy(raw().data(), from, count * sizeof(RawEntry));
  }
}

void IFD::moveRawFrom(IFD& other) noexcept {
  m_rawCount = other.m_rawCount;
  m_heapRaw = std::move(other.m_heapRaw);
  // Inline records live inside the object and must be copied, while heap records change owner with
  // the pointer. Zeroing the other's count afterwards makes a later built() on it yield an empty
  // list.
  if (m_heapRaw == nullptr && m_rawCount > 0) {
    std::memcpy(m_inlineRaw, other.m_inlineRaw, m_rawCount * sizeof(RawEntry));
  }
  other.m_rawCount = 0;
}

IFD::~IFD() {
  // Both atomics hold owning raw pointers; either may still be null if nothing asked for it, and
  // deleting null does nothing.
  delete m_index.load(std::memory_order_acquire);
  delete m_entries.load(std::memory_order_acquire);
}

void IFD::dropIndex() {
  // Most directories never get an index: a plain load spares them the locked exchange.
  if (m_index.load(std::memory_order_acquire) != nullptr) {
    delete m_index.exchange(nullptr, std::memory_order_acq_rel);
  }
}

const IFD::Index* IFD::index() const {
  if (const Index* index = m_index.load(std::memory_order_acquire)) {
    return index;
  }
  const std::vector<IFDEntry>& entries = built();
  // Null tells the callers to scan the list in order. The entries have been built by then in
  // either case.
  if (entries.size() <= INDEXED_ENTRIES) {
    return nullptr;
  }
  auto made = std::make_unique<Index>();
  std::vector<std::uint32_t> all(entries.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    all[i] = i;
  }
  // The first entry of each key, sorted by key: a stable sort keeps list order among equal
  // keys, so the first of each run is the first entry.
  const auto firstOfEach = [&entries, &all](const auto& key) {
    // For ids 5, 3, 5 the sorted positions are 1, 0, 2; removing equal neighbours leaves 1, 0, so
    // id 5 leads to its first entry. An unstable sort could pick position 2 instead.
    std::vector<std::uint32_t> out = all;
    std::stable_sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) {
      return key(entries[a]) < key(entries[b]);
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [&](std::uint32_t a, std::uint32_t b) {
                            return key(entries[a]) == key(entries[b]);
                          }),
              out.end());
    return out;
  };
  made->firstByID = firstOfEach([](const IFDEntry& e) { return e.tagID(); });
  made->firstByName = firstOfEach([](const IFDEntry& e) { return e.tagName(); });
  const auto byName = [&entries](std::uint32_t a, std::uint32_t b) {
    return entries[a].tagName() < entries[b].tagName();
  };
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i].m_isProperty) {
      made->holders.push_back(i);
    }
  }
  std::sort(made->holders.begin(), made->holders.end(), byName);  // one holder per name
  Index* expected = nullptr;
  // On failure expected receives the index another thread published, and the unique_ptr frees the
  // one made here.
  if (m_index.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
    return made.release();
  }
  return expected;  // another thread made it first; ours goes
}

const IFDEntry* IFD::findByName(const std::vector<std::uint32_t>& positions,
                                std::string_view name) const {
  const std::vector<IFDEntry>& entries = built();
  // Binary search through the positions: the entries themselves stay in list order. lower_bound
  // yields the first name not less than the wanted one, so equality still has to be checked.
  const auto at = std::lower_bound(
      positions.begin(), positions.end(), name,
      [&entries](std::uint32_t i, std::string_view n) { return entries[i].tagName() < n; });
  return at != positions.end() && entries[*at].tagName() == name ? &entries[*at] : nullptr;
}

std::vector<IFDEntry>& IFD::built() const {
  if (std::vector<IFDEntry>* entries = m_entries.load(std::memory_order_acquire)) {
    return *entries;
  }
  auto made = std::make_unique<std::vector<IFDEntry>>();
  made->reserve(m_rawCount);
  for (const RawEntry& record : raw()) {
    IFDEntry& entry = made->emplace_back(
        IFDEntry::DirectoryKey(), *m_tagSet, record.tagID, record.typeID,
        valueTypeById(record.typeID), record.numData, record.field, record.value, m_littleEndian);
    // The flag is carried over, not worked out again from the value, so properties removed by tag
    // id before the entries existed stay removed.
    entry.m_isProperty = record.isProperty;
  }
  std::vector<IFDEntry>* expected = nullptr;
  if (m_entries.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    return *made.release();
  }
  return *expected;  // another thread made them first; ours go
}

const std::vector<IFDEntry>& IFD::entries() const {
  return built();
}

std::int64_t IFD::findRawProperty(std::uint16_t tagID) const {
  const std::span<const RawEntry> records = raw();
  for (std::size_t i = records.size(); i-- > 0;) {
    if (records[i].tagID == tagID && records[i].isProperty) {
      return static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

bool IFD::getUnsignedProperty(std::uint16_t tagID, std::uint64_t* out) const {
  // Looking only at the records is enough here: the first property set by name goes through
  // findEntryProperty, which builds the entries, so m_ownProperties is empty while m_entries is
  // null.
  if (m_entries.load(std::memory_order_acquire) == nullptr) {
    const std::int64_t at = findRawProperty(tagID);
    if (at < 0) {
      return false;
    }
    const RawEntry& record = raw()[at];
    return internal::rawGetUnsigned(record.value != nullptr ? record.value : record.field,
                                    record.typeID, record.numData, m_littleEndian, out);
  }
  const TagRow* row = m_tagSet->find(tagID);
  const Value* value = row != nullptr ? getProperty(row->fieldName) : nullptr;
  return value != nullptr && value->getUnsigned(out);
}

void IFD::deleteProperty(std::uint16_t tagID) {
  if (m_entries.load(std::memory_order_acquire) == nullptr) {
    if (const std::int64_t at = findRawProperty(tagID); at >= 0) {
      // No index needs dropping on this path, since index() builds the entries before it makes
      // one.
      raw()[at].isProperty = false;
    }
  } else if (const TagRow* row = m_tagSet->find(tagID)) {
    deleteProperty(row->fieldName);
  }
}

const IFDEntry* IFD::getEntryByTagID(std::uint16_t id) const {
  if (const Index* index = this->index()) {
    const std::vector<IFDEntry>& entries = built();
    const auto at = std::lower_bound(
        index->firstByID.begin(), index->firstByID.end(), id,
        [&entries](std::uint32_t i, std::uint16_t n) { return entries[i].tagID() < n; });
    return at != index->firstByID.end() && entries[*at].tagID() == id ? &entries[*at] : nullptr;
  }
  for (const IFDEntry& entry : built()) {
    if (entry.tagID() == id) {
      return &entry;
    }
  }
  return nullptr;
}

const IFDEntry* IFD::getEntryByTagName(std::string_view name) const {
  if (const Index* index = this->index()) {
    return findByName(index->firstByName, name);
  }
  for (const IFDEntry& entry : built()) {
    if (entry.tagName() == name) {
      return &entry;
    }
  }
  return nullptr;
}

void IFD::addEntry(std::optional<IFDEntry> entry) {
  if (!entry) {
    return;
  }
  // The steps below scan the list and never call index(), so no index is remade halfway through
  // the change. A stale one would miss the new entry and still name the old holder.
  dropIndex();
  // Must come before the append: afterwards two entries of one name could be flagged, breaking the
  // rule of one holder per name.
  releaseName(entry->tagName());
  entry->m_isProperty = true;
  built().push_back(std::move(*entry));
  ++m_entryNumber;
}

IFDEntry* IFD::findEntryProperty(std::string_view name) {
  for (IFDEntry& entry : built()) {
    if (entry.m_isProperty && entry.tagName() == name) {
      return &entry;
    }
  }
  return nullptr;
}

void IFD::releaseName(std::string_view name) {
  if (IFDEntry* entry = findEntryProperty(name)) {
    // Only the flag goes; the entry remains in the list and getEntryByTagName still finds it.
    entry->m_isProperty = false;
  }
  std::erase_if(m_ownProperties, [name](const auto& p) { return p.first == name; });
}

const Value* IFD::getProperty(std::string_view name) const {
  const Index* index = this->index();
  if (const IFDEntry* entry = index != nullptr
                                  ? findByName(index->holders, name)
                                  : const_cast<IFD*>(this)->findEntryProperty(name)) {
    return &entry->data();
  }
  for (const auto& [ownName, value] : m_ownProperties) {
    if (ownName == name) {
      return &value;
    }
  }
  return nullptr;
}

void IFD::setProperty(std::string_view name, Value value) {
  dropIndex();
  // A name already in m_ownProperties has no flagged entry, so replacing the value in place is
  // enough, and the name keeps its place in propertyNames().
  for (auto& [ownName, ownValue] : m_ownProperties) {
    if (ownName == name) {
      ownValue = std::move(value);
      return;
    }
  }
  if (IFDEntry* entry = findEntryProperty(name)) {
    entry->m_isProperty = false;
  }
  m_ownProperties.emplace_back(std::string(name), std::move(value));
}

bool IFD::deleteProperty(std::string_view name) {
  dropIndex();
  if (IFDEntry* entry = findEntryProperty(name)) {
    entry->m_isProperty = false;
    // With one holder per name, a flagged entry means m_ownProperties has nothing to erase.
    return true;
  }
  return std::erase_if(m_ownProperties, [name](const auto& p) { return p.first == name; }) > 0;
}

std::vector<std::string_view> IFD::propertyNames() const {
  std::vector<std::string_view> names;
  for (const IFDEntry& entry : built()) {
    if (entry.m_isProperty) {
      names.push_back(entry.tagName());
    }
  }
  for (const auto& p : m_ownProperties) {
    // These views point into the strings of m_ownProperties, so setting or deleting a property can
    // leave them dangling.
    names.push_back(p.first);
  }
  return names;
}

}  // namespace dw::exif

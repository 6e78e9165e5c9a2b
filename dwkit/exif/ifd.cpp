#include "dwkit/exif/ifd.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dwkit/exif/internal/raw_value.h"

namespace dw::exif {

namespace {
constexpr std::uint64_t ENTRY_SIZE = 12;
}

IFD::IFD(rt::ByteBuffer& bytes, const TagTable& tagSet, std::uint64_t base)
    : m_tagSet(&tagSet), m_bytes(bytes.share()) {
  const std::uint16_t count = bytes.readUnsignedShort();
  bytes.require(count * ENTRY_SIZE);  // the entries must be there before room is made for them
  m_entryNumber = count;
  m_entries.reserve(count);
  const std::uint64_t start = bytes.position();
  if (bytes.endian() == rt::Endian::LITTLE) {
    readEntries<true>(bytes, count, base);
  } else {
    readEntries<false>(bytes, count, base);
  }
  bytes.setPosition(start + count * ENTRY_SIZE);
  if (m_bytes == nullptr) {
    copyValueBytes();
  }
}

template <bool LITTLE>
void IFD::readEntries(rt::ByteBuffer& bytes, std::uint32_t count, std::uint64_t base) {
  const TagTable& tagSet = *m_tagSet;
  const std::uint8_t* const data = bytes.bytes().data();
  const std::uint64_t size = bytes.length();
  const std::uint8_t* raw = data + bytes.position();
  // Within one table a name belongs to one id, so while ids ascend (as they should in a
  // directory) a name cannot have been seen before and needs no search.
  std::int32_t highestID = -1;
  for (std::uint32_t i = 0; i < count; ++i, raw += ENTRY_SIZE) {
    const std::uint16_t typeID = internal::load16(raw + 2, LITTLE);
    const ValueType* type = valueTypeById(typeID);
    const std::uint32_t numData = internal::load32(raw + 4, LITTLE);
    const std::uint8_t* value = nullptr;
    if (type != nullptr) {
      const std::uint64_t total = static_cast<std::uint64_t>(numData) * type->size;
      if (total > 4) {
        const std::uint64_t at = base + internal::load32(raw + 8, LITTLE);  // below 2^33
        if (at > size || total > size - at) {
          bytes.setPosition(at);  // throws the buffer's end-of-data error
          bytes.require(total);
        }
        value = data + at;
      }
    }
    const std::uint16_t tagID = internal::load16(raw, LITTLE);
    IFDEntry& entry = m_entries.emplace_back(IFDEntry::DirectoryKey(), tagSet, tagID, typeID, type,
                                             numData, raw + 8, value, LITTLE);
    const bool ascending = tagID > highestID;
    if (ascending) {
      highestID = tagID;
    }
    if (entry.isTruthy()) {
      if (!ascending) {
        releaseName(entry.tagName());  // a later entry of a name overwrites the earlier one
      }
      entry.m_isProperty = true;
    }
  }
}

void IFD::copyValueBytes() {
  const std::uint8_t* low = nullptr;
  const std::uint8_t* high = nullptr;
  for (const IFDEntry& entry : m_entries) {
    if (entry.m_source == IFDEntry::Source::EXTERNAL) {
      const std::uint8_t* end = entry.m_external + entry.valueLength();
      low = low == nullptr || entry.m_external < low ? entry.m_external : low;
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
  for (IFDEntry& entry : m_entries) {
    if (entry.m_source == IFDEntry::Source::EXTERNAL) {
      entry.m_external = block.get() + (entry.m_external - low);
    }
  }
  m_bytes = std::move(block);
}

IFD::IFD(const IFD& other)
    : m_tagSet(other.m_tagSet),
      m_bytes(other.m_bytes),
      m_entryNumber(other.m_entryNumber),
      m_ownProperties(other.m_ownProperties) {
  m_entries.reserve(other.m_entries.size());
  for (const IFDEntry& entry : other.m_entries) {
    m_entries.emplace_back(IFDEntry::DirectoryKey(), entry);
  }
}

IFD& IFD::operator=(const IFD& other) {
  if (this != &other) {
    IFD copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IFDEntry* IFD::findEntryProperty(const TagRow& row) {
  if (!m_ownProperties.empty()) {
    return findEntryProperty(row.fieldName);
  }
  // Field names are unique within a table, so the row stands for its name.
  for (IFDEntry& entry : m_entries) {
    if (entry.m_row == &row && entry.m_isProperty) {
      return &entry;
    }
  }
  return nullptr;
}

IFD::IFD(const TagTable& tagSet) : m_tagSet(&tagSet) {}

const IFDEntry* IFD::getEntryByTagID(std::uint16_t id) const {
  for (const IFDEntry& entry : m_entries) {
    if (entry.tagID() == id) {
      return &entry;
    }
  }
  return nullptr;
}

const IFDEntry* IFD::getEntryByTagName(std::string_view name) const {
  for (const IFDEntry& entry : m_entries) {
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
  releaseName(entry->tagName());
  entry->m_isProperty = true;
  m_entries.push_back(std::move(*entry));
  ++m_entryNumber;
}

IFDEntry* IFD::findEntryProperty(std::string_view name) {
  for (IFDEntry& entry : m_entries) {
    if (entry.m_isProperty && entry.tagName() == name) {
      return &entry;
    }
  }
  return nullptr;
}

void IFD::releaseName(std::string_view name) {
  if (IFDEntry* entry = findEntryProperty(name)) {
    entry->m_isProperty = false;
  }
  std::erase_if(m_ownProperties, [name](const auto& p) { return p.first == name; });
}

const Value* IFD::getProperty(std::string_view name) const {
  if (const IFDEntry* entry = const_cast<IFD*>(this)->findEntryProperty(name)) {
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
  if (IFDEntry* entry = findEntryProperty(name)) {
    entry->m_isProperty = false;
    return true;
  }
  return std::erase_if(m_ownProperties, [name](const auto& p) { return p.first == name; }) > 0;
}

std::vector<std::string_view> IFD::propertyNames() const {
  std::vector<std::string_view> names;
  for (const IFDEntry& entry : m_entries) {
    if (entry.m_isProperty) {
      names.push_back(entry.tagName());
    }
  }
  for (const auto& p : m_ownProperties) {
    names.push_back(p.first);
  }
  return names;
}

}  // namespace dw::exif

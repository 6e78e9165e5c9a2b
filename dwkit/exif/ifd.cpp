#include "dwkit/exif/ifd.h"

#include <algorithm>
#include <utility>

namespace dw::exif {

namespace {
constexpr std::uint64_t ENTRY_SIZE = 12;
}

IFD::IFD(rt::ByteBuffer& bytes, const TagTable& tagSet, std::uint64_t base) : m_tagSet(&tagSet) {
  const std::uint16_t count = bytes.readUnsignedShort();
  bytes.require(count * ENTRY_SIZE);  // the entries must be there before room is made for them
  m_entryNumber = count;
  m_entries.reserve(count);
  // Within one table a name belongs to one id, so while ids ascend (as they should in a
  // directory) a name cannot have been seen before and needs no search.
  std::int32_t highestID = -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    IFDEntry& entry = m_entries.emplace_back(bytes, tagSet, base);
    const bool ascending = entry.tagID() > highestID;
    if (ascending) {
      highestID = entry.tagID();
    }
    if (entry.data().isTruthy()) {
      if (!ascending) {
        releaseName(entry.tagName());  // a later entry of a name overwrites the earlier one
      }
      entry.m_isProperty = true;
    }
  }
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

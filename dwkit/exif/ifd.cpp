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
  m_properties.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    m_entries.emplace_back(bytes, tagSet, base);
    if (m_entries.back().data().isTruthy()) {
      setEntryProperty(i);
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
  m_entries.push_back(std::move(*entry));
  ++m_entryNumber;
  setEntryProperty(static_cast<std::uint32_t>(m_entries.size() - 1));
}

IFD::Property* IFD::findProperty(std::string_view name) {
  for (Property& p : m_properties) {
    // Static names from the same table compare by address first.
    if ((p.name.data() == name.data() && p.name.size() == name.size()) || p.key() == name) {
      return &p;
    }
  }
  return nullptr;
}

const Value& IFD::valueOf(const Property& p) const {
  return p.entry == NO_ENTRY ? p.value : m_entries[p.entry].data();
}

void IFD::setEntryProperty(std::uint32_t index) {
  const IFDEntry& entry = m_entries[index];
  const std::string_view name = entry.tagName();
  Property* p = findProperty(name);
  if (p == nullptr) {
    p = &m_properties.emplace_back();
    if (entry.hasStaticName()) {
      p->name = name;
    } else {
      p->ownName = std::string(name);
    }
  }
  p->entry = index;
  p->value = Value();
}

const Value* IFD::getProperty(std::string_view name) const {
  Property* p = const_cast<IFD*>(this)->findProperty(name);
  return p ? &valueOf(*p) : nullptr;
}

void IFD::setProperty(std::string_view name, Value value) {
  Property* p = findProperty(name);
  if (p == nullptr) {
    p = &m_properties.emplace_back();
    p->ownName = std::string(name);
  }
  p->entry = NO_ENTRY;
  p->value = std::move(value);
}

bool IFD::deleteProperty(std::string_view name) {
  Property* p = findProperty(name);
  if (p == nullptr) {
    return false;
  }
  m_properties.erase(m_properties.begin() + (p - m_properties.data()));
  return true;
}

std::vector<std::string_view> IFD::propertyNames() const {
  std::vector<std::string_view> names;
  names.reserve(m_properties.size());
  for (const Property& p : m_properties) {
    names.push_back(p.key());
  }
  return names;
}

}  // namespace dw::exif

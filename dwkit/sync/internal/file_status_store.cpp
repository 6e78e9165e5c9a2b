/*
 * Keeps the entries in a vector, in order of first setting, and finds them through a hash map from
 * path to vector position. A removal empties its place without moving the others, so the positions
 * in the map hold until `compact` rewrites both.
 */
#include "dwkit/sync/internal/file_status_store.h"

#include <utility>

namespace dw::sync::internal {

FileStatusStore::FileStatusStore(const rt::Value* object) {
  if (object == nullptr || !object->isObject()) {
    return;
  }
  for (const rt::Value::Member& member : object->asObject()) {
    set(member.first, member.second);
  }
}

const rt::Value* FileStatusStore::find(std::string_view path) const {
  const auto it = m_index.find(path);
  return it == m_index.end() ? nullptr : &m_entries[it->second]->second;
}

void FileStatusStore::set(std::string_view path, rt::Value value) {
  if (const auto it = m_index.find(path); it != m_index.end()) {
    m_entries[it->second]->second = std::move(value);
    return;
  }
  // The size before the append is the position that the new entry is about to take.
  m_index.emplace(std::string(path), m_entries.size());
  m_entries.emplace_back(rt::Value::Member(std::string(path), std::move(value)));
}

bool FileStatusStore::erase(std::string_view path) {
  const auto it = m_index.find(path);
  if (it == m_index.end()) {
    return false;
  }
  m_entries[it->second].reset();
  m_index.erase(it);
  // With 10 live entries, 36 places are kept and a 37th leads to compaction.
  if (m_entries.size() > 2 * m_index.size() + 16) {
    compact();
  }
  return true;
}

void FileStatusStore::compact() {
  std::vector<std::optional<rt::Value::Member>> entries;
  entries.reserve(m_index.size());
  for (std::optional<rt::Value::Member>& entry : m_entries) {
    if (entry) {
      // Done before the move below, which may leave the key empty.
      m_index[entry->first] = entries.size();
      entries.push_back(std::move(entry));
    }
  }
  m_entries = std::move(entries);
}

rt::Value FileStatusStore::toValue() const {
  rt::Value::Object object;
  object.reserve(m_index.size());
  for (const std::optional<rt::Value::Member>& entry : m_entries) {
    if (entry) {
      object.push_back(*entry);
    }
  }
  return rt::Value(std::move(object));
}

}  // namespace dw::sync::internal

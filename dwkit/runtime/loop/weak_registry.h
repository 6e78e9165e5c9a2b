// A registry of live objects by key that keeps none of them alive: it holds weak references,
// and entries whose object has died are pruned as the registry is used. The sync engine keeps
// its live file handles in one, keyed by path, so that it can update every handle of a path.
//
// clang-format off
//   dw::rt::WeakRegistry<std::string, SyncFile> registry;
//   registry.add(handle->path(), handle);                 // handle is a std::shared_ptr<SyncFile>
//   for (const auto& live : registry.find("/a.psd")) live->setStatus(...);
// clang-format on
//
// Several objects may share a key; one object may be added under several keys. Not thread-safe:
// it belongs to one thread (the loop's).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace dw::rt {

template <class Key, class T, class Compare = std::less<Key>>
class WeakRegistry {
 public:
  using Pointer = std::shared_ptr<T>;

  // Adds `object` under `key` (a null pointer is ignored; adding the same object twice under
  // one key keeps one entry). The registry keeps only a weak reference.
  void add(const Key& key, const Pointer& object) {
    if (!object) {
      return;
    }
    pruneSometimes();
    std::vector<std::weak_ptr<T>>& entries = m_entries[key];
    std::erase_if(entries, [&](const std::weak_ptr<T>& w) { return w.expired(); });
    for (const std::weak_ptr<T>& w : entries) {
      if (w.lock() == object) {
        return;
      }
    }
    entries.push_back(object);
    ++m_addsSincePrune;
  }

  // Removes `object` from `key`; does nothing when it is not there.
  void remove(const Key& key, const T* object) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
      return;
    }
    std::erase_if(it->second, [&](const std::weak_ptr<T>& w) {
      Pointer p = w.lock();
      return !p || p.get() == object;
    });
    if (it->second.empty()) {
      m_entries.erase(it);
    }
  }

  // The live objects under `key`, in the order they were added; prunes that key's dead entries.
  std::vector<Pointer> find(const Key& key) {
    std::vector<Pointer> result;
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
      return result;
    }
    collect(it->second, result);
    if (it->second.empty()) {
      m_entries.erase(it);
    }
    return result;
  }

  // The first live object under `key`, or null.
  Pointer first(const Key& key) {
    std::vector<Pointer> live = find(key);
    return live.empty() ? nullptr : live.front();
  }

  // Every live object, by key order and then by order of adding; prunes everything dead.
  std::vector<Pointer> all() {
    std::vector<Pointer> result;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
      collect(it->second, result);
      it = it->second.empty() ? m_entries.erase(it) : std::next(it);
    }
    m_addsSincePrune = 0;
    return result;
  }

  // Drops every dead entry and every key left without a live object.
  void prune() { (void)all(); }

  // The number of keys with at least one live object (prunes first).
  std::size_t keyCount() {
    prune();
    return m_entries.size();
  }

  // Forgets everything.
  void clear() {
    m_entries.clear();
    m_addsSincePrune = 0;
  }

 private:
  static void collect(std::vector<std::weak_ptr<T>>& entries, std::vector<Pointer>& out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (Pointer p = entries[i].lock()) {
        out.push_back(std::move(p));
        if (kept != i) {
          entries[kept] = std::move(entries[i]);
        }
        ++kept;
      }
    }
    entries.resize(kept);
  }

  // A full prune once the adds since the last one outnumber the keys: keys that are never
  // looked up again cannot pile up, at an amortised constant cost per add.
  void pruneSometimes() {
    if (m_addsSincePrune > m_entries.size() + 16) {
      prune();
    }
  }

  std::map<Key, std::vector<std::weak_ptr<T>>, Compare> m_entries;
  std::size_t m_addsSincePrune = 0;
};

}  // namespace dw::rt

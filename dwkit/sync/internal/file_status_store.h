// The engine's per-file status store: the "fileStatus" object of its configuration (sync-relative
// path to status text), held so that finding, setting and removing one path's entry costs the
// same in a tree of fifty thousand files as in one of ten. Entries keep the order in which they
// were first set, as the object in the file does, and `toValue` gives the object back for a
// write.
//
//   FileStatusStore store(config.find("fileStatus"));
//   store.set("/a.psd", "unsynchronized_upload");
//   store.erase("/a.psd");
//   config.set("fileStatus", store.toValue());
//
// Internal to the sync package.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dwkit/runtime/text/value.h"

namespace dw::sync::internal {

class FileStatusStore {
 public:
  // The entries of `object` when it is a JSON object (anything else, or null, gives none).
  explicit FileStatusStore(const rt::Value* object = nullptr);

  // The entry of `path`, or null.
  const rt::Value* find(std::string_view path) const;
  // Sets the entry of `path`; a new path goes after every other entry.
  void set(std::string_view path, rt::Value value);
  // Removes the entry of `path`; false when there was none.
  bool erase(std::string_view path);
  std::size_t size() const noexcept { return m_index.size(); }

  // The entries as a JSON object, in their order.
  rt::Value toValue() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  // Drops the places of removed entries once they are as many as the live ones.
  void compact();

  // In order of first setting; a removed entry leaves an empty place until `compact`.
  std::vector<std::optional<rt::Value::Member>> m_entries;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> m_index;
};

}  // namespace dw::sync::internal

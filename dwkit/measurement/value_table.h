// A table of named values with a hashed name lookup: the run-time half of the measurement
// subsystem's open objects. The tracker keeps every setting and report variable in one, so a
// name given as text (by an override table, remote configuration or a binding) reaches a
// declared setting and a free-form variable alike.
//
// clang-format off
//   ValueTable t;
//   t.set("prop1", "home");
//   t.get("prop1").toString();   // "home"
//   t.get("prop2").isNull();     // true: a name never set reads as absent
//   t.erase("prop1");
// clang-format on
//
// Absent is the null Value: `set(name, nullptr)` leaves the name in the table holding null,
// which reads the same as a name never set. Enumeration order is not promised. Plain data; nothing
// here calls back.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dwkit/runtime/text/value.h"

namespace dw::measurement {

class ValueTable {
 public:
  // The value under `name`, or a null Value when the name was never set. A reference to a
  // stored entry stays valid until that name is erased (setting it again changes the value in
  // place; other names coming and going never move it).
  const rt::Value& get(std::string_view name) const;

  // The stored value under `name` for changing in place, or null when there is none.
  rt::Value* find(std::string_view name);

  // Stores `value` under `name`, replacing what was there.
  void set(std::string_view name, rt::Value value);

  // Removes `name`; true when it was there.
  bool erase(std::string_view name);

  // Whether `name` holds an entry (which may be null).
  bool contains(std::string_view name) const;

  std::size_t size() const noexcept { return m_values.size(); }

  // Calls `visit(name, value)` for each entry, in no promised order. `visit` must not change
  // the table.
  template <class F>
  void forEach(F&& visit) const {
    for (const auto& [name, value] : m_values)
      visit(name, value);
  }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, rt::Value, NameHash, std::equal_to<>> m_values;
};

}  // namespace dw::measurement

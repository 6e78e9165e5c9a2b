// What an observable property's old or new value can be: a plain Value (text, number, truth
// value, null) or a reference to an object such as a network state or a date, which compares by
// identity. PropertyUpdateEvent carries two of them.
//
// clang-format off
//   PropertyValue a = std::string("wifi");          // a text
//   PropertyValue b = &NetworkState::WIFI;           // an object, not owned
//   PropertyValue c = std::make_shared<Date>(...);  // an object, shared ownership
//   if (const NetworkState* s = b.object<NetworkState>()) ...
// clang-format on
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "dwkit/runtime/text/value.h"

namespace dw::rt {

class PropertyValue {
 public:
  PropertyValue() = default;  // null
  PropertyValue(Value value) : m_value(std::move(value)) {}
  template <class T>
  requires std::is_constructible_v<Value, T> &&
      (!std::is_pointer_v<std::decay_t<T>>)PropertyValue(T&& value)
      : m_value(std::forward<T>(value)) {}
  PropertyValue(const char* text) : m_value(text) {}

  // A non-owning reference: the object must outlive this value (shared constants do). A null
  // pointer gives null. The object prints through its `toString()` when it has one.
  template <class T>
  requires(!std::is_convertible_v<const T*, const char*>) PropertyValue(const T* object)
      : m_object(object), m_type(object ? &typeid(T) : nullptr) {
    m_print = &printObject<T>;
  }
  // A shared reference that keeps the object alive.
  template <class T>
  PropertyValue(std::shared_ptr<T> object)
      : m_object(object.get()), m_owner(object), m_type(object ? &typeid(T) : nullptr) {
    m_print = &printObject<T>;
  }

  bool isObject() const noexcept { return m_object != nullptr; }
  bool isNull() const noexcept { return !m_object && m_value.isNull(); }
  // The plain value; null for an object.
  const Value& value() const noexcept { return m_value; }
  // The object if it is one of exactly type T, else null.
  template <class T>
  const T* object() const noexcept {
    return m_type && *m_type == typeid(std::remove_const_t<T>) ? static_cast<const T*>(m_object)
                                                               : nullptr;
  }

  // The object's `toString()` (or "[object]" without one), else the value's text form.
  std::string toString() const { return m_object ? m_print(m_object) : m_value.toString(); }

  // Objects compare by identity, plain values by value.
  friend bool operator==(const PropertyValue& a, const PropertyValue& b) noexcept {
    if (a.m_object || b.m_object)
      return a.m_object == b.m_object;
    return a.m_value == b.m_value;
  }

 private:
  template <class T>
  static std::string printObject(const void* object) {
    if constexpr (requires(const T& t) { t.toString(); }) {
      return std::string(static_cast<const T*>(object)->toString());
    } else {
      return "[object]";
    }
  }

  Value m_value;
  const void* m_object = nullptr;
  std::shared_ptr<const void> m_owner;
  const std::type_info* m_type = nullptr;
  std::string (*m_print)(const void*) = nullptr;
};

}  // namespace dw::rt

// A dynamic value for what crosses untyped boundaries: native-extension arguments and results,
// decoded JSON, and name-addressed settings. One of null, truth value, integer (int64), unsigned
// (uint32), number (double), text (UTF-8), array, object whose members keep their order, or a
// reference to an outside object (`ValueObject`) whose members are read by name.
//
// clang-format off
//   Value v = Value::object();
//   v.set("count", 3);
//   if (const Value* c = v.find("count"); c && c->isNumber()) use(c->toNumber());
//   v.toString();  // ECMAScript text form: "[object Object]"; numbers as numberToString prints
// clang-format on
//
// Values are copyable; a reference copies the reference, not the object. Nothing here calls back
// (an outside object's members are reached only through `asRef()`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dw::rt {

// The text form of a number as ECMAScript's Number::toString prints it: shortest round-trip
// digits, plain notation for exponents from -7 to 20 and exponential notation outside ("1e+21",
// "1.5e-7"), "NaN", "Infinity", "-Infinity", and "0" for both zeros.
std::string numberToString(double value);

class Value;

// An outside object that a value may refer to, such as a player that a binding path walks into:
// its members are read and its methods called by name. The value holds it shared; an object
// that stands for something which may die first holds that weakly and answers absent then.
class ValueObject {
 public:
  virtual ~ValueObject() = default;
  // The value of member `name`; absent (null) when it has none.
  virtual Value member(std::string_view name) const = 0;
  // Whether member `name` is a method that `callMethod` runs.
  virtual bool hasMethod(std::string_view name) const;
  // Runs method `name` with `args` and gives its result (absent for none). May call back into
  // whatever the object stands for; may throw.
  virtual Value callMethod(std::string_view name, const std::vector<Value>& args);
};

class Value {
 public:
  enum class Kind { Null, Bool, Int, Unsigned, Number, String, Array, Object, Ref };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;  // members in insertion order, names unique

  Value() noexcept = default;  // null
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : m_data(b) {}
  Value(int i) noexcept : m_data(static_cast<std::int64_t>(i)) {}
  Value(long i) noexcept : m_data(static_cast<std::int64_t>(i)) {}
  Value(long long i) noexcept : m_data(static_cast<std::int64_t>(i)) {}
  Value(std::uint32_t u) noexcept : m_data(u) {}
  Value(double d) noexcept : m_data(d) {}
  Value(std::string s) noexcept : m_data(std::move(s)) {}
  Value(std::string_view s) : m_data(std::string(s)) {}
  Value(const char* s) : m_data(std::string(s)) {}
  Value(Array a) noexcept : m_data(std::move(a)) {}
  Value(Object o) noexcept : m_data(std::move(o)) {}
  // A reference to `object`; null gives the null value.
  Value(std::shared_ptr<ValueObject> object) noexcept {
    if (object)
      m_data = std::move(object);
  }

  // An empty array or object.
  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const noexcept { return static_cast<Kind>(m_data.index()); }
  bool isNull() const noexcept { return kind() == Kind::Null; }
  bool isBool() const noexcept { return kind() == Kind::Bool; }
  bool isInt() const noexcept { return kind() == Kind::Int; }
  bool isUnsigned() const noexcept { return kind() == Kind::Unsigned; }
  // True for any numeric kind: integer, unsigned or number.
  bool isNumber() const noexcept {
    Kind k = kind();
    return k == Kind::Int || k == Kind::Unsigned || k == Kind::Number;
  }
  bool isString() const noexcept { return kind() == Kind::String; }
  bool isArray() const noexcept { return kind() == Kind::Array; }
  bool isObject() const noexcept { return kind() == Kind::Object; }
  bool isRef() const noexcept { return kind() == Kind::Ref; }

  // Typed accessors. Each needs the matching kind and throws InvalidOperationError otherwise;
  // toNumber accepts every numeric kind, toInt and toUnsigned accept only their own kind.
  bool toBool() const;
  std::int64_t toInt() const;
  std::uint32_t toUnsigned() const;
  double toNumber() const;
  const std::string& asString() const;
  const Array& asArray() const;
  Array& asArray();
  const Object& asObject() const;
  Object& asObject();
  // The referred object (never null for a reference).
  const std::shared_ptr<ValueObject>& asRef() const;

  // Object members by name: `find` gives the member or null (also when this is not an object);
  // `set` replaces a member in place or appends a new one, and needs an object.
  const Value* find(std::string_view name) const noexcept;
  Value* find(std::string_view name) noexcept;
  void set(std::string_view name, Value value);
  // Removes a member; true when there was one.
  bool erase(std::string_view name);

  // Appends to an array (needs an array).
  void push(Value value);

  // The ECMAScript text form: "null", "true"/"false", integers in decimal, numbers as
  // numberToString, texts as they are, arrays as their elements' forms joined by "," (null
  // elements print empty), objects and references as "[object Object]".
  std::string toString() const;

  // Same kind and same content; numbers compare numerically across the three numeric kinds;
  // references are equal when they refer to the same object.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint32_t, double, std::string, Array,
               Object, std::shared_ptr<ValueObject>>
      m_data;
};

}  // namespace dw::rt

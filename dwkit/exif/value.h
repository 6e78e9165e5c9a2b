// The values that EXIF entries hold, and the twelve TIFF value types that describe them.
//
// `Value` is a compact tagged union: none, one number (unsigned or signed 32-bit integer, 32- or
// 64-bit real), one rational pair, a text, or an array of one of those element kinds. Scalars
// and pairs live inside the object; only texts longer than the short-string buffer and arrays use
// the heap. An entry of type SHORT with count 1 holds a std::uint32_t; with count 3 a
// std::vector<std::uint16_t>.
//
// clang-format off
//   if (const double* exposure = value.getIf<double>()) { ... }
// clang-format on
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dw::exif {

// A TIFF value type: id 1 to 12, its name ("BYTE" ... "Double") and its size in bytes.
struct ValueType {
  std::uint16_t id;
  std::string_view name;
  std::uint8_t size;
};

// The twelve type records, in order of id.
inline constexpr ValueType VALUE_TYPES[12] = {
    {1, "BYTE", 1},     {2, "ASCII", 1},      {3, "SHORT", 2},     {4, "LONG", 4},
    {5, "RATIONAL", 8}, {6, "SBYTE", 1},      {7, "UNDEFINED", 1}, {8, "SSHORT", 2},
    {9, "SLONG", 4},    {10, "SRATIONAL", 8}, {11, "FLOAT", 4},    {12, "Double", 8},
};

// The type record of a type id, or null for an id other than 1 to 12. The records are static.
constexpr const ValueType* valueTypeById(std::uint16_t id) {
  return id >= 1 && id <= 12 ? &VALUE_TYPES[id - 1] : nullptr;
}

// The ids of the twelve types.
enum ValueTypeId : std::uint16_t {
  TYPE_BYTE = 1,
  TYPE_ASCII = 2,
  TYPE_SHORT = 3,
  TYPE_LONG = 4,
  TYPE_RATIONAL = 5,
  TYPE_SBYTE = 6,
  TYPE_UNDEFINED = 7,
  TYPE_SSHORT = 8,
  TYPE_SLONG = 9,
  TYPE_SRATIONAL = 10,
  TYPE_FLOAT = 11,
  TYPE_DOUBLE = 12,
};

// A RATIONAL: numerator and denominator.
struct URational {
  std::uint32_t numerator;
  std::uint32_t denominator;
  bool operator==(const URational&) const = default;
};

// An SRATIONAL: numerator and denominator.
struct SRational {
  std::int32_t numerator;
  std::int32_t denominator;
  bool operator==(const SRational&) const = default;
};

class Value {
 public:
  using Storage =
      std::variant<std::monostate, std::uint32_t, std::int32_t, float, double, URational, SRational,
                   std::string, std::vector<std::uint8_t>, std::vector<std::int8_t>,
                   std::vector<std::uint16_t>, std::vector<std::int16_t>,
                   std::vector<std::uint32_t>, std::vector<std::int32_t>, std::vector<float>,
                   std::vector<double>, std::vector<URational>, std::vector<SRational>>;

  // None.
  Value() = default;
  // A value of one of the storage kinds (a std::uint32_t, a std::string, a std::vector<double>,
  // ...).
  template <typename T>
  requires std::is_constructible_v<Storage, T&&> &&
      (!std::is_same_v<std::decay_t<T>, Value>)Value(T&& v)
      : m_storage(std::forward<T>(v)) {}  // NOLINT: implicit by design
  // A text (C strings become std::string, never a number or a bool).
  Value(const char* text) : m_storage(std::string(text)) {}  // NOLINT: implicit by design

  bool isNone() const { return std::holds_alternative<std::monostate>(m_storage); }
  bool isText() const { return std::holds_alternative<std::string>(m_storage); }
  // Whether the value is an array (of any element kind, empty included).
  bool isArray() const { return m_storage.index() >= 8; }
  // The number of elements of an array; 1 for a scalar, pair or text; 0 for none.
  std::size_t size() const;

  // Truthiness: none, 0, not-a-number and the empty text are false; every other value (a pair,
  // an array, even an empty one) is true.
  bool isTruthy() const;

  // The value as one integer when it is one integer scalar (unsigned, or signed and not
  // negative); otherwise false and `*out` untouched.
  bool getUnsigned(std::uint64_t* out) const;

  // The stored alternative, or null when the value holds another kind.
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&m_storage);
  }
  const Storage& storage() const { return m_storage; }
  // Replaces the value with a T made from `args`, in place.
  template <typename T, typename... Args>
  T& emplace(Args&&... args) {
    return m_storage.template emplace<T>(std::forward<Args>(args)...);
  }

  // A text form for printing: numbers in shortest round-trip decimal, pairs as "n/d", arrays as
  // their elements joined by " ", a text as itself, none as "".
  std::string toString() const;

  bool operator==(const Value& other) const = default;

 private:
  Storage m_storage;
};

}  // namespace dw::exif

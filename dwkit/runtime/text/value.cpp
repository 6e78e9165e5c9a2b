/*
 * Implements the run-time part of Value: checked access, member editing, text conversion and
 * equality, along with number formatting. Typed accessors look into m_data and throw through
 * wrongKind when another kind is held, whereas find answers with a null pointer. set, erase and
 * push reach their container through asObject or asArray, so they throw on a wrong kind as well.
 * Members are searched from the front, so lookups take time linear in the object's size.
 */
#include "dwkit/runtime/text/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

std::string numberToString(double value) {
  // NaN and the infinities must be dealt with before the formatting below, which relies on finding
  // an 'e' that to_chars does not write for them.
  if (std::isnan(value))
    return "NaN";
  if (value == 0)
    return "0";  // both zeros
  if (std::isinf(value))
    return value > 0 ? "Infinity" : "-Infinity";

  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

  std::string out;
  out.reserve(32);
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t ePos = sci.find('e');
  // The shortest form of a double has at most 17 significant digits, so this buffer suffices.
  char digits[32];
  int k = 0;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (sci[i] != '.')
      digits[k++] = sci[i];
  }
  int exp10 = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over first.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp10);
  // For 1234.5 the digits are 12345 and the exponent is 3, so n is 4 and the point goes after the
  // fourth digit.
  const int n = exp10 + 1;  // position of the decimal point relative to the digits

  // Whole numbers are padded with zeros: 1700000000000 has digits 17 and n = 13, so eleven zeros
  // follow. 1e21 has n = 22 and falls through to exponent form.
  if (k <= n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and gets five zeros after the point; 1e-7 has n = -6 and is left to the
    // exponent form.
    out.append("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    out.append(std::to_string(std::abs(n - 1)));
  }
  return out;
}

namespace {

// Being noreturn, it lets the accessors end in this call without a return value.
[[noreturn]] void wrongKind(const char* wanted) {
  throw InvalidOperationError(std::string("Value is not ") + wanted + ".");
}

}  // namespace

bool Value::toBool() const {
  if (const bool* b = std::get_if<bool>(&m_data))
    return *b;
  wrongKind("a truth value");
}

// Does not convert: a Number holding 2.0 throws here. toNumber is the accessor that accepts all
// three numeric kinds.
std::int64_t Value::toInt() const {
  if (const std::int64_t* i = std::get_if<std::int64_t>(&m_data))
    return *i;
  wrongKind("an integer");
}

std::uint32_t Value::toUnsigned() const {
  if (const std::uint32_t* u = std::get_if<std::uint32_t>(&m_data))
    return *u;
  wrongKind("an unsigned integer");
}

double Value::toNumber() const {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(std::get<std::int64_t>(m_data));
    case Kind::Unsigned:
      return std::get<std::uint32_t>(m_data);
    case Kind::Number:
      return std::get<double>(m_data);
    default:
      wrongKind("a number");
  }
}

const std::string& Value::asString() const {
  if (const std::string* s = std::get_if<std::string>(&m_data))
    return *s;
  wrongKind("a text");
}

const Value::Array& Value::asArray() const {
  if (const Array* a = std::get_if<Array>(&m_data))
    return *a;
  wrongKind("an array");
}

Value::Array& Value::asArray() {
  if (Array* a = std::get_if<Array>(&m_data))
    return *a;
  wrongKind("an array");
}

const Value::Object& Value::asObject() const {
  if (const Object* o = std::get_if<Object>(&m_data))
    return *o;
  wrongKind("an object");
}

Value::Object& Value::asObject() {
  if (Object* o = std::get_if<Object>(&m_data))
    return *o;
  wrongKind("an object");
}

// The result points into this Value, so treat it as valid only until the object is next changed.
const Value* Value::find(std::string_view name) const noexcept {
  const Object* o = std::get_if<Object>(&m_data);
  if (!o)
    return nullptr;
  for (const Member& m : *o) {
    if (m.first == name)
      return &m.second;
  }
  return nullptr;
}

Value* Value::find(std::string_view name) noexcept {
  // Reuses the const search; casting const away is allowed because this overload runs on a
  // non-const Value.
  return const_cast<Value*>(std::as_const(*this).find(name));
}

void Value::set(std::string_view name, Value value) {
  Object& o = asObject();
  for (Member& m : o) {
    if (m.first == name) {
      // Assigning in place keeps the member's position; only a new name goes to the end.
      m.second = std::move(value);
      return;
    }
  }
  o.emplace_back(std::string(name), std::move(value));
}

bool Value::erase(std::string_view name) {
  Object& o = asObject();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (it->first == name) {
      o.erase(it);
      // Must leave at once, since erasing has invalidated the iterator.
      return true;
    }
  }
  return false;
}

void Value::push(Value value) {
  asArray().push_back(std::move(value));
}

std::string Value::toString() const {
  switch (kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return std::get<bool>(m_data) ? "true" : "false";
    case Kind::Int:
      return std::to_string(std::get<std::int64_t>(m_data));
    case Kind::Unsigned:
      return std::to_string(std::get<std::uint32_t>(m_data));
    case Kind::Number:
      return numberToString(std::get<double>(m_data));
    case Kind::String:
      return std::get<std::string>(m_data);
    // Null elements give empty text and nested arrays flatten: [1,null,[2,3]] becomes "1,,2,3".
    // The flag, rather than a test for empty output, keeps the comma after a leading null, so
    // [null,1] gives ",1".
    case Kind::Array: {
      std::string out;
      bool first = true;
      for (const Value& v : std::get<Array>(m_data)) {
        if (!first)
          out.push_back(',');
        first = false;
        if (!v.isNull())
          out += v.toString();
      }
      return out;
    }
    case Kind::Object:
    case Kind::Ref:
      return "[object Object]";
  }
  return {};
}

// Returns a reference to the held pointer; copy it to share ownership beyond this Value's life.
const std::shared_ptr<ValueObject>& Value::asRef() const {
  if (!isRef())
    throw InvalidOperationError("Value is not an object reference.");
  return std::get<std::shared_ptr<ValueObject>>(m_data);
}

bool ValueObject::hasMethod(std::string_view) const {
  return false;
}

// Ignores name and arguments and returns a default-constructed Value instead of throwing.
Value ValueObject::callMethod(std::string_view, const std::vector<Value>&) {
  return {};
}

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.isNumber() && b.isNumber()) {
    if (a.kind() == b.kind())
      return a.m_data == b.m_data;
    if (a.isNumber() && (a.kind() == Value::Kind::Number || b.kind() == Value::Kind::Number)) {
      // Compares as doubles, so Int 2 equals Number 2.0, and a very large Int is rounded before
      // the comparison.
      return a.toNumber() == b.toNumber();
    }
    // Int against Unsigned: exact comparison.
    std::int64_t i = a.isInt() ? a.toInt() : b.toInt();
    std::uint32_t u = a.isUnsigned() ? a.toUnsigned() : b.toUnsigned();
    // Widens both sides to 64 bits so nothing is cut off; a negative Int equals no Unsigned.
    return i >= 0 && static_cast<std::uint64_t>(i) == u;
  }
  // Different kinds are unequal here. References compare by pointer, not by the content of the
  // object they refer to.
  return a.m_data == b.m_data;
}

}  // namespace dw::rt

#include "dwkit/exif/value.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace dw::exif {

namespace {

template <typename T>
void appendNumber(std::string& out, T v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

template <typename T>
void appendScalar(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, URational> || std::is_same_v<T, SRational>) {
    appendNumber(out, v.numerator);
    out.push_back('/');
    appendNumber(out, v.denominator);
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t>) {
    appendNumber(out, static_cast<unsigned>(v));
  } else if constexpr (std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::int16_t>) {
    appendNumber(out, static_cast<int>(v));
  } else {
    appendNumber(out, v);
  }
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace

std::size_t Value::size() const {
  return std::visit(
      [](const auto& v) -> std::size_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (IsVector<T>::value) {
          return v.size();
        } else {
          return 1;
        }
      },
      m_storage);
}

bool Value::isTruthy() const {
  // A switch on the kind rather than a visit: this runs for every entry read.
  switch (m_storage.index()) {
    case 0:
      return false;
    case 1:
      return *std::get_if<std::uint32_t>(&m_storage) != 0;
    case 2:
      return *std::get_if<std::int32_t>(&m_storage) != 0;
    case 3: {
      const float v = *std::get_if<float>(&m_storage);
      return v != 0 && !std::isnan(v);
    }
    case 4: {
      const double v = *std::get_if<double>(&m_storage);
      return v != 0 && !std::isnan(v);
    }
    case 7:
      return !std::get_if<std::string>(&m_storage)->empty();
    default:
      return true;  // pairs and arrays
  }
}

bool Value::getUnsigned(std::uint64_t* out) const {
  if (const std::uint32_t* u = getIf<std::uint32_t>()) {
    *out = *u;
    return true;
  }
  if (const std::int32_t* s = getIf<std::int32_t>(); s && *s >= 0) {
    *out = static_cast<std::uint64_t>(*s);
    return true;
  }
  return false;
}

std::string Value::toString() const {
  std::string out;
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (std::is_same_v<T, std::string>) {
          out = v;
        } else if constexpr (IsVector<T>::value) {
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) {
              out.push_back(' ');
            }
            appendScalar(out, v[i]);
          }
        } else {
          appendScalar(out, v);
        }
      },
      m_storage);
  return out;
}

}  // namespace dw::exif

#include "dwkit/exif/internal/raw_value.h"

#include <bit>
#include <cmath>
#include <type_traits>
#include <vector>

#include "dwkit/runtime/files/byte_buffer.h"

namespace dw::exif::internal {

namespace {

template <typename T>
T loadOne(const std::uint8_t* p, bool little) {
  if constexpr (sizeof(T) == 1) {
    return static_cast<T>(*p);
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(load32(p, little));
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(load64(p, little));
  } else if constexpr (std::is_same_v<T, URational>) {
    return URational{load32(p, little), load32(p + 4, little)};
  } else if constexpr (std::is_same_v<T, SRational>) {
    return SRational{static_cast<std::int32_t>(load32(p, little)),
                     static_cast<std::int32_t>(load32(p + 4, little))};
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(load16(p, little));
  } else {
    return static_cast<T>(load32(p, little));
  }
}

template <typename T>
Value arrayOf(const std::uint8_t* p, std::uint32_t count, bool little) {
  if constexpr (sizeof(T) == 1) {
    const T* items = reinterpret_cast<const T*>(p);  // a character type: may alias the bytes
    return Value(std::vector<T>(items, items + count));
  } else {
    std::vector<T> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      out.push_back(loadOne<T>(p + static_cast<std::size_t>(i) * sizeof(T), little));
    }
    return Value(std::move(out));
  }
}

}  // namespace

Value decodeRaw(const std::uint8_t* p, std::uint16_t typeID, std::uint32_t count, bool little) {
  if (typeID == TYPE_ASCII) {
    const void* nul = count > 0 ? std::memchr(p, 0, count) : nullptr;
    const std::size_t length = nul ? static_cast<const std::uint8_t*>(nul) - p : count;
    return Value(rt::decodeUtf8({p, length}));
  }
  if (count == 1) {
    switch (typeID) {
      case TYPE_BYTE:
      case TYPE_UNDEFINED:
        return Value(std::uint32_t{*p});
      case TYPE_SHORT:
        return Value(std::uint32_t{load16(p, little)});
      case TYPE_LONG:
        return Value(load32(p, little));
      case TYPE_RATIONAL:
        return Value(loadOne<URational>(p, little));
      case TYPE_SBYTE:
        return Value(std::int32_t{static_cast<std::int8_t>(*p)});
      case TYPE_SSHORT:
        return Value(std::int32_t{static_cast<std::int16_t>(load16(p, little))});
      case TYPE_SLONG:
        return Value(static_cast<std::int32_t>(load32(p, little)));
      case TYPE_SRATIONAL:
        return Value(loadOne<SRational>(p, little));
      case TYPE_FLOAT:
        return Value(loadOne<float>(p, little));
      case TYPE_DOUBLE:
        return Value(loadOne<double>(p, little));
      default:
        return Value();
    }
  }
  switch (typeID) {
    case TYPE_BYTE:
    case TYPE_UNDEFINED:
      return arrayOf<std::uint8_t>(p, count, little);
    case TYPE_SHORT:
      return arrayOf<std::uint16_t>(p, count, little);
    case TYPE_LONG:
      return arrayOf<std::uint32_t>(p, count, little);
    case TYPE_RATIONAL:
      return arrayOf<URational>(p, count, little);
    case TYPE_SBYTE:
      return arrayOf<std::int8_t>(p, count, little);
    case TYPE_SSHORT:
      return arrayOf<std::int16_t>(p, count, little);
    case TYPE_SLONG:
      return arrayOf<std::int32_t>(p, count, little);
    case TYPE_SRATIONAL:
      return arrayOf<SRational>(p, count, little);
    case TYPE_FLOAT:
      return arrayOf<float>(p, count, little);
    case TYPE_DOUBLE:
      return arrayOf<double>(p, count, little);
    default:
      return Value();
  }
}

}  // namespace dw::exif::internal

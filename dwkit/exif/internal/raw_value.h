// Reading entry values straight from their bytes, in either byte order: the loads, the decoding
// into a Value, and the two questions a directory asks while it reads (is the value truthy, is it
// one unsigned integer) answered without decoding.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dwkit/exif/value.h"

namespace dw::exif::internal {

inline std::uint16_t load16(const std::uint8_t* p, bool little) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return little == (std::endian::native == std::endian::little) ? v : __builtin_bswap16(v);
}

inline std::uint32_t load32(const std::uint8_t* p, bool little) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return little == (std::endian::native == std::endian::little) ? v : __builtin_bswap32(v);
}

inline std::uint64_t load64(const std::uint8_t* p, bool little) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return little == (std::endian::native == std::endian::little) ? v : __builtin_bswap64(v);
}

// The value of `count` items of type `typeID` (1 to 12) at `p`, which holds count × size bytes:
// a text for ASCII (up to the first NUL, decoded as UTF-8), one item for count 1, otherwise an
// array.
Value decodeRaw(const std::uint8_t* p, std::uint16_t typeID, std::uint32_t count, bool little);

// decodeRaw(...) then the decoded value's isTruthy(), without decoding. For the rational types
// the decoded value is the quotient, which is truthy exactly when the numerator is not 0.
inline bool rawIsTruthy(const std::uint8_t* p, std::uint16_t typeID, std::uint32_t count,
                        bool little) {
  if (typeID == TYPE_ASCII) {
    return count > 0 && p[0] != 0;  // a text up to the first NUL; UTF-8 decoding keeps it non-empty
  }
  if (count != 1) {
    return true;  // an array, even an empty one
  }
  switch (typeID) {
    case TYPE_BYTE:
    case TYPE_UNDEFINED:
    case TYPE_SBYTE:
      return p[0] != 0;
    case TYPE_SHORT:
    case TYPE_SSHORT:
      return load16(p, little) != 0;
    case TYPE_LONG:
    case TYPE_SLONG:
    case TYPE_RATIONAL:  // n/0 is an infinity, 0/0 not-a-number, 0/d zero
    case TYPE_SRATIONAL:
      return load32(p, little) != 0;
    case TYPE_FLOAT: {
      const float v = std::bit_cast<float>(load32(p, little));
      return v != 0 && !std::isnan(v);
    }
    case TYPE_DOUBLE: {
      const double v = std::bit_cast<double>(load64(p, little));
      return v != 0 && !std::isnan(v);
    }
    default:
      return false;
  }
}

// decodeRaw(...).getUnsigned(out), without decoding.
inline bool rawGetUnsigned(const std::uint8_t* p, std::uint16_t typeID, std::uint32_t count,
                           bool little, std::uint64_t* out) {
  if (count != 1) {
    return false;
  }
  std::int64_t v;
  switch (typeID) {
    case TYPE_BYTE:
    case TYPE_UNDEFINED:
      v = p[0];
      break;
    case TYPE_SHORT:
      v = load16(p, little);
      break;
    case TYPE_LONG:
      v = load32(p, little);
      break;
    case TYPE_SBYTE:
      v = static_cast<std::int8_t>(p[0]);
      break;
    case TYPE_SSHORT:
      v = static_cast<std::int16_t>(load16(p, little));
      break;
    case TYPE_SLONG:
      v = static_cast<std::int32_t>(load32(p, little));
      break;
    default:
      return false;
  }
  if (v < 0) {
    return false;
  }
  *out = static_cast<std::uint64_t>(v);
  return true;
}

}  // namespace dw::exif::internal

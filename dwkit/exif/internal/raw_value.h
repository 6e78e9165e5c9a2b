// Reading entry values straight from their bytes, in either byte order: the loads, the decoding
// into a Value, and the two questions a directory asks while it reads (is the value truthy, is it
// one unsigned integer) answered without decoding.
#pragma once

#include <bit>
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
bool rawIsTruthy(const std::uint8_t* p, std::uint16_t typeID, std::uint32_t count, bool little);

// decodeRaw(...).getUnsigned(out), without decoding.
bool rawGetUnsigned(const std::uint8_t* p, std::uint16_t typeID, std::uint32_t count, bool little,
                    std::uint64_t* out);

}  // namespace dw::exif::internal

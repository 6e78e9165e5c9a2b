// Text helpers shared by every subsystem: placeholder filling for log lines and printed events,
// URL escaping (the ECMAScript `escape`/`unescape` pair and RFC 3986 path segments), and the
// SHA-256 digest in lower-case hex.
//
// clang-format off
//   substitutePlaceholders("[SyncFile path=\"{0}\" status=\"{1}\"]", path, status);
//   escape("a b+ü");          // "a%20b+%FC"
//   sha256Hex("abc");         // "ba7816bf..."
// clang-format on
//
// All functions are pure and thread-safe.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "dwkit/runtime/text/value.h"

namespace dw::rt {

// The text form of one argument of `substitutePlaceholders`: texts as they are, truth values as
// "true"/"false", integers in decimal, floating-point numbers as numberToString, anything with a
// `toString()` member (events, values, network states) through it, pointers to such things
// through it too ("null" for a null pointer), and anything else through operator<<.
template <class T>
std::string textOf(const T& arg) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return arg ? "true" : "false";
  } else if constexpr (std::is_same_v<D, char>) {
    return std::string(1, arg);
  } else if constexpr (std::is_integral_v<D>) {
    return std::to_string(arg);
  } else if constexpr (std::is_floating_point_v<D>) {
    return numberToString(static_cast<double>(arg));
  } else if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, std::string_view>) {
    return arg ? std::string(arg) : std::string("null");
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(arg));
  } else if constexpr (requires { arg.toString(); }) {
    return std::string(arg.toString());
  } else if constexpr (requires { arg->toString(); }) {
    return arg ? std::string(arg->toString()) : std::string("null");
  } else if constexpr (std::is_null_pointer_v<D>) {
    return "null";
  } else {
    std::ostringstream out;
    out << arg;
    return out.str();
  }
}

// Fills "{0}", "{1}" ... in `text` with the arguments' text forms in one pass (an argument that
// itself contains "{1}" is not filled again). A placeholder without an argument stays as it is.
std::string substitutePlaceholdersList(std::string_view text, std::span<const std::string> args);

template <class... Args>
std::string substitutePlaceholders(std::string_view text, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return substitutePlaceholdersList(text, {});
  } else {
    const std::string texts[] = {textOf(args)...};
    return substitutePlaceholdersList(text, texts);
  }
}

// ECMAScript `escape` over the UTF-16 code units of UTF-8 `text`: A-Z a-z 0-9 @*_+-./ are kept,
// other units below 256 become %XX, the rest %uXXXX (upper-case hex). A byte that is not valid
// UTF-8 counts as U+FFFD.
std::string escape(std::string_view text);

// ECMAScript `unescape`: %XX and %uXXXX become their code units, malformed sequences stay as
// they are; the result is UTF-8, with a lone surrogate becoming U+FFFD.
std::string unescape(std::string_view text);

// RFC 3986 percent-encoding of one path segment: A-Z a-z 0-9 -._~ are kept, every other byte of
// the UTF-8 text becomes %XX (upper-case hex), "/" included.
std::string encodePathSegment(std::string_view segment);

// The SHA-256 digest of `bytes` as 64 lower-case hex characters.
std::string sha256Hex(std::string_view bytes);
std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace dw::rt

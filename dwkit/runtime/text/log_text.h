// The text forms of log arguments, shared by the levelled loggers of the subsystems (the push
// logger, the sync logger) and the native log calls: how one argument of any printable kind
// becomes the text that goes into a log line, and how the forms are joined.
//
// clang-format off
//   logLine("a", 2, true);            // "a,2,true"
//   joinTexts({"a", "b"}, " ");       // "a b"
//   logText(std::current_exception()); // the error's stack-trace text
// clang-format on
//
// Pure and thread-safe.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt {

namespace internal {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace internal

// Joins `parts` with `separator` between them.
std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator);

// The text form of one log argument: an absent value (null Value, nullptr, empty optional, null
// pointer) gives the empty text; a list gives its elements' forms joined by ","; an error (an
// exception object or a non-null std::exception_ptr) gives its stack-trace text; a Value its
// ECMAScript text form; anything else what `textOf` gives.
template <class T>
std::string logText(const T& arg) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, Value>) {
    return arg.isNull() ? std::string() : arg.toString();
  } else if constexpr (std::is_null_pointer_v<D>) {
    return {};
  } else if constexpr (internal::IsOptional<D>::value) {
    return arg ? logText(*arg) : std::string();
  } else if constexpr (std::is_same_v<D, std::exception_ptr>) {
    return stackTraceText(arg);
  } else if constexpr (std::is_base_of_v<std::exception, D>) {
    return stackTraceText(arg);
  } else if constexpr (internal::IsVector<D>::value) {
    std::vector<std::string> parts;
    parts.reserve(arg.size());
    for (const auto& element : arg) {
      parts.push_back(logText(element));
    }
    return joinTexts(parts, ",");
  } else if constexpr (std::is_pointer_v<D> && !std::is_convertible_v<D, std::string_view>) {
    return arg ? logText(*arg) : std::string();
  } else if constexpr (requires {
                         arg.get();
                         typename D::element_type;
                       }) {
    return arg ? logText(*arg) : std::string();
  } else {
    return textOf(arg);
  }
}

// The forms of `args` joined by "," with no blank.
template <class... Args>
std::string logLine(const Args&... args) {
  return joinTexts(std::vector<std::string>{logText(args)...}, ",");
}

}  // namespace dw::rt

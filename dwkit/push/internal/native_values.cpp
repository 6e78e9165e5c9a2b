/*
 * Reads loosely typed values from the native push extension without failing on a wrong kind.
 * readStatusNotice parses the level, finds its "response" object and passes the members through
 * integerOf and textOf, so one bad member falls back to 0 or unset while the rest of the notice is
 * kept.
 */
#include "dwkit/push/internal/native_values.h"

#include <charconv>
#include <cmath>

#include "dwkit/runtime/text/json.h"

namespace dw::push::internal {

std::int64_t integerOf(const rt::Value& value, bool textCounts) {
  if (value.isInt()) {
    return value.toInt();
  }
  if (value.isUnsigned()) {
    return static_cast<std::int64_t>(value.toUnsigned());
  }
  if (value.isNumber()) {
    const double number = value.toNumber();
    // A whole number sent as floating point is still that integer; the range check keeps the
    // conversion defined.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
      return static_cast<std::int64_t>(number);
    }
    // 2.5, NaN and 1e16 all end here.
    return 0;
  }
  if (textCounts && value.isString()) {
    const std::string& text = value.asString();
    std::int64_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // The whole text must be consumed: "12" gives 12, but "12x" stops before the end and gives 0.
    // A leading blank or "+" and an overflow also give 0.
    if (ec == std::errc() && ptr == end && !text.empty()) {
      return parsed;
    }
  }
  return 0;
}

std::optional<std::string> textOf(const rt::Value& value) {
  if (value.isString()) {
    return value.asString();
  }
  return std::nullopt;
}

std::optional<StatusNotice> readStatusNotice(std::string_view level) {
  rt::Value parsed;
  try {
    parsed = rt::parseJson(level);
  } catch (const rt::JsonError&) {
    return std::nullopt;
  }
  const rt::Value* response = parsed.isObject() ? parsed.find("response") : nullptr;
  if (response == nullptr || !response->isObject()) {
    return std::nullopt;
  }
  StatusNotice notice;
  if (const rt::Value* code = response->find("event_code")) {
    // Both 3 and "3" are read as event 3.
    notice.eventCode = integerOf(*code, true);
  }
  if (const rt::Value* id = response->find("registration_id")) {
    notice.registrationId = textOf(*id);
  }
  if (const rt::Value* error = response->find("error")) {
    notice.error = textOf(*error);
  }
  return notice;
}

}  // namespace dw::push::internal

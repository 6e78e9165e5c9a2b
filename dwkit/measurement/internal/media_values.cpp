#include "dwkit/measurement/internal/media_values.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace dw::measurement::internal {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimStart(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i]))
    ++i;
  return text.substr(i);
}

// Drops leading blanks and an optional sign from `text`; true when the sign was "-".
bool takeSign(std::string_view& text) {
  text = trimStart(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  return negative;
}

}  // namespace

double leadingDecimal(std::string_view text) {
  const bool negative = takeSign(text);
  // Only digits or a point followed by a digit start a number ("inf", "nan" and hex do not).
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') ||
                        (text[0] == '.' && text.size() > 1 && text[1] >= '0' && text[1] <= '9')))
    return NOT_A_NUMBER;
  double value = 0;
  auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range)
    value = std::numeric_limits<double>::infinity();
  else if (result.ec != std::errc())
    return NOT_A_NUMBER;
  return negative ? -value : value;
}

double leadingInteger(std::string_view text) {
  const bool negative = takeSign(text);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
    ++digits;
  if (digits == 0)
    return NOT_A_NUMBER;
  double value = 0;
  std::from_chars(text.data(), text.data() + digits, value, std::chars_format::fixed);
  return negative ? -value : value;
}

double numberOf(const rt::Value& value) {
  if (value.isNumber())
    return value.toNumber();
  if (value.isString())
    return leadingDecimal(value.asString());
  if (value.isBool())
    return value.toBool() ? 1 : 0;
  return NOT_A_NUMBER;
}

std::string wholeSeconds(double seconds) {
  if (!std::isfinite(seconds))
    return "0";
  return rt::numberToString(std::trunc(seconds));
}

}  // namespace dw::measurement::internal

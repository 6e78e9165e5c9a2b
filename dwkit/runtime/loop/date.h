// A point in time, as the platform's date objects hold it: milliseconds since 1970-01-01 UTC.
// Dates are shared and compared by identity where they are property values (a new Date for the
// same instant is a change), so hold them as `std::shared_ptr<const Date>`.
//
// clang-format off
//   auto when = std::make_shared<const dw::rt::Date>(1700000000000);
//   when->time();      // 1700000000000
//   when->toString();  // "2023-11-14T22:13:20.000Z"
// clang-format on
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace dw::rt {

class Date final {
 public:
  explicit Date(std::int64_t millisecondsSince1970) noexcept : m_time(millisecondsSince1970) {}

  // Milliseconds since 1970-01-01 UTC.
  std::int64_t time() const noexcept { return m_time; }

  // The instant in ISO 8601 form, UTC, with milliseconds.
  std::string toString() const {
    std::int64_t seconds = m_time / 1000;
    std::int64_t millis = m_time % 1000;
    if (millis < 0) {
      millis += 1000;
      seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) {
      return std::to_string(m_time);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
  }

 private:
  std::int64_t m_time;
};

}  // namespace dw::rt

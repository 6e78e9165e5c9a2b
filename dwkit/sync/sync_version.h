// The sync engine's version: major, minor and dot numbers, and the change number taken from the
// version-control keyword of the build. `version()` is "1.0.0.26956".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dw::sync {

class SyncVersion final {
 public:
  SyncVersion() = delete;

  // The revision keyword as the version-control system fills it in.
  static constexpr std::string_view CHANGE_KEYWORD = "$Change: 26956 $";

  static constexpr std::uint32_t major = 1;
  static constexpr std::uint32_t minor = 0;
  static constexpr std::uint32_t dot = 0;
  // The number in CHANGE_KEYWORD: 26956.
  static const std::uint32_t change;

  // The four numbers joined with ".".
  static std::string version();
};

}  // namespace dw::sync

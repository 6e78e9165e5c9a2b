// The engine's view of the device's connectivity: a closed set of four fixed values, compared by
// identity. Nothing outside can make, copy or assign one, so every NetworkState there is is one
// of the four below; hold them as `const NetworkState*` or by reference.
//
// clang-format off
//   const NetworkState* state = &NetworkState::UNKNOWN;
//   if (*state == NetworkState::WIFI) { ... }
//   state->toString();  // "unknown"
// clang-format on
#pragma once

#include <string>
#include <string_view>

namespace dw::sync {

class NetworkState final {
 public:
  static const NetworkState UNKNOWN;  // "unknown"
  static const NetworkState OFFLINE;  // "offline"
  static const NetworkState WIFI;     // "wifi"
  static const NetworkState MOBILE;   // "mobile"

  NetworkState(const NetworkState&) = delete;
  NetworkState& operator=(const NetworkState&) = delete;

  // The value's printed form.
  std::string toString() const { return std::string(m_text); }

  // Identity: a value equals only itself.
  bool operator==(const NetworkState& other) const { return this == &other; }

 private:
  constexpr explicit NetworkState(std::string_view text) : m_text(text) {}

  std::string_view m_text;
};

// Constant-initialised, so they are usable from any other static initialiser.
inline constexpr NetworkState NetworkState::UNKNOWN{"unknown"};
inline constexpr NetworkState NetworkState::OFFLINE{"offline"};
inline constexpr NetworkState NetworkState::WIFI{"wifi"};
inline constexpr NetworkState NetworkState::MOBILE{"mobile"};

}  // namespace dw::sync

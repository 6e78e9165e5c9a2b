// The push client's view of the device's network: four shared instances, compared by identity.
// The push client never makes any other; a state made elsewhere from the text "wifi" is not
// `WIFI`. Instances cannot be copied or assigned, so hold them as `const PushNetworkState*` or
// by reference. The sync package has its own set (dw::sync::NetworkState) and maps these onto
// it by identity.
//
// clang-format off
//   const PushNetworkState* state = &PushNetworkState::UNKNOWN;
//   if (state == &PushNetworkState::WIFI) { ... }
//   state->toString();  // "unknown"
// clang-format on
#pragma once

#include <string>

namespace dw::push {

class PushNetworkState final {
 public:
  static const PushNetworkState UNKNOWN;  // "unknown"
  static const PushNetworkState OFFLINE;  // "offline"
  static const PushNetworkState WIFI;     // "wifi"
  static const PushNetworkState MOBILE;   // "mobile"

  // A state whose text form is `type` (empty by default). It is none of the four instances.
  explicit PushNetworkState(std::string type = {}) : m_type(std::move(type)) {}

  PushNetworkState(const PushNetworkState&) = delete;
  PushNetworkState& operator=(const PushNetworkState&) = delete;

  // The text form.
  const std::string& toString() const noexcept { return m_type; }

  // Identity: a state equals only itself, whatever its text.
  bool operator==(const PushNetworkState& other) const noexcept { return this == &other; }

 private:
  std::string m_type;
};

}  // namespace dw::push

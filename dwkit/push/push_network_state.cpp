#include "dwkit/push/push_network_state.h"

namespace dw::push {

const PushNetworkState PushNetworkState::UNKNOWN{"unknown"};
const PushNetworkState PushNetworkState::OFFLINE{"offline"};
const PushNetworkState PushNetworkState::WIFI{"wifi"};
const PushNetworkState PushNetworkState::MOBILE{"mobile"};

}  // namespace dw::push

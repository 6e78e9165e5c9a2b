// The check that the sync side's clients of the cloud services (the fallback poller, the
// sync-cache clean-up) make before any request: a server endpoint that is unset or empty is
// refused with the one message they share.
//
// clang-format off
//   const std::string& host = internal::requireServerEndpoint(m_serverEndpoint);
// clang-format on
#pragma once

#include <optional>
#include <string>

namespace dw::sync::internal {

// `endpoint`'s text when it is set and not empty. Otherwise throws GeneralError "The server
// endpoint is unset for polling the Orvell Driftwell.".
const std::string& requireServerEndpoint(const std::optional<std::string>& endpoint);

}  // namespace dw::sync::internal

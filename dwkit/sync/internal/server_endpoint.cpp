/*
 * Refuses a null or empty endpoint; the returned reference lives only as long as the caller's own
 * optional.
 */
#include "dwkit/sync/internal/server_endpoint.h"

#include "dwkit/runtime/platform/errors.h"

namespace dw::sync::internal {

const std::string& requireServerEndpoint(const std::optional<std::string>& endpoint) {
  if (!endpoint || endpoint->empty()) {
    throw rt::GeneralError("The server endpoint is unset for polling the Orvell Driftwell.");
  }
  return *endpoint;
}

}  // namespace dw::sync::internal

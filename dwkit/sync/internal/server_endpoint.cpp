#include "dwkit/sync/internal/server_endpoint.h"

#include "dwkit/runtime/platform/errors.h"

namespace dw::sync::internal {

const std::string& requireServerEndpoint(const std::optional<std::string>& endpoint) {
  if (!endpoint || endpoint->empty()) {
    throw rt::GeneralError(SERVER_ENDPOINT_UNSET);
  }
  return *endpoint;
}

}  // namespace dw::sync::internal

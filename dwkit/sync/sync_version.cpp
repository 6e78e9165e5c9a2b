#include "dwkit/sync/sync_version.h"

#include "dwkit/sync/internal/change_number.h"

namespace dw::sync {

// Read at compile time: a keyword with too many digits does not build.
constinit const std::uint32_t SyncVersion::change = internal::changeNumber(CHANGE_KEYWORD);

std::string SyncVersion::version() {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(dot) + "." +
         std::to_string(change);
}

}  // namespace dw::sync

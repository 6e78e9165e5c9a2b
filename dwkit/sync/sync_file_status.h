// How a file of the synchronised tree stands against its cloud copy. Statuses are held, compared
// and stored as these texts; a path with no recorded status is SYNCHRONIZED, which is therefore
// never stored.
#pragma once

#include <string_view>

namespace dw::sync {

struct SyncFileStatus final {
  SyncFileStatus() = delete;

  static constexpr std::string_view SYNCHRONIZED = "synchronized";  // both sides agree
  // A local change waits to go up.
  static constexpr std::string_view UNSYNCHRONIZED_UPLOAD = "unsynchronized_upload";
  // A cloud change waits to come down.
  static constexpr std::string_view UNSYNCHRONIZED_DOWNLOAD = "unsynchronized_download";
  // Both sides changed.
  static constexpr std::string_view UNSYNCHRONIZED_CONFLICT = "unsynchronized_conflict";
};

}  // namespace dw::sync

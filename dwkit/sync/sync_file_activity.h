// What the running sync job does with a file now. Activities are held and compared as these
// texts and live in memory only; a path with no recorded activity is NONE.
#pragma once

#include <string_view>

namespace dw::sync {

struct SyncFileActivity final {
  SyncFileActivity() = delete;

  static constexpr std::string_view NONE = "none";                // the job is not moving it
  static constexpr std::string_view UPLOADING = "uploading";      // writing the cloud copy
  static constexpr std::string_view DOWNLOADING = "downloading";  // writing the local file
};

}  // namespace dw::sync

/*
 * Checks at compile time that code outside NetworkState can't construct, copy or assign one, and
 * at run time that its four values print and compare as distinct, then pins the exact texts of the
 * file status and activity constants.
 */
#include "dwkit/sync/utils/network_state.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "dwkit/sync/sync_file_activity.h"
#include "dwkit/sync/sync_file_status.h"

namespace dw::sync {
namespace {

// No value can be made, copied or assigned outside the class: the four are all there is.
static_assert(!std::is_constructible_v<NetworkState, std::string_view>);
// A std::string converts to the constructor's string_view parameter, so it is the constructor
// being private that keeps this false.
static_assert(!std::is_constructible_v<NetworkState, std::string>);
static_assert(!std::is_copy_constructible_v<NetworkState>);
static_assert(!std::is_copy_assignable_v<NetworkState>);

TEST(NetworkState, FourValuesEqualOnlyToThemselves) {
  const NetworkState* all[] = {&NetworkState::UNKNOWN, &NetworkState::OFFLINE, &NetworkState::WIFI,
                               &NetworkState::MOBILE};
  const char* texts[] = {"unknown", "offline", "wifi", "mobile"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(all[i]->toString(), texts[i]);
    for (int j = 0; j < 4; ++j) {
      // Runs over all 16 ordered pairs: i=0, j=0 must compare equal, while i=0, j=1 and i=1, j=0
      // must not.
      EXPECT_EQ(*all[i] == *all[j], i == j);
    }
  }
}

TEST(SyncFileValues, Texts) {
  EXPECT_EQ(SyncFileStatus::SYNCHRONIZED, "synchronized");
  EXPECT_EQ(SyncFileStatus::UNSYNCHRONIZED_UPLOAD, "unsynchronized_upload");
  EXPECT_EQ(SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD, "unsynchronized_download");
  EXPECT_EQ(SyncFileStatus::UNSYNCHRONIZED_CONFLICT, "unsynchronized_conflict");
  EXPECT_EQ(SyncFileActivity::NONE, "none");
  EXPECT_EQ(SyncFileActivity::UPLOADING, "uploading");
  EXPECT_EQ(SyncFileActivity::DOWNLOADING, "downloading");
}

}  // namespace
}  // namespace dw::sync

#include "dwkit/sync/sync_version.h"

#include <gtest/gtest.h>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/sync/internal/change_number.h"

namespace dw::sync {
namespace {

TEST(SyncVersion, JoinsTheFourNumbers) {
  EXPECT_EQ(SyncVersion::major, 1u);
  EXPECT_EQ(SyncVersion::minor, 0u);
  EXPECT_EQ(SyncVersion::dot, 0u);
  EXPECT_EQ(SyncVersion::change, 26956u);
  EXPECT_EQ(SyncVersion::version(), "1.0.0.26956");
}

TEST(SyncVersion, ChangeNumberIsTheFirstRunOfDigits) {
  struct Case {
    const char* keyword;
    std::uint32_t change;
  };
  const Case cases[] = {
      {"$Change: 26956 $", 26956},   {"26956", 26956},  {"$Change: 12 34 $", 12},
      {"$Change: 007$", 7},          {"$Change: $", 0}, {"", 0},
      {"x4294967295y", 4294967295u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(internal::changeNumber(c.keyword), c.change);
  }
  EXPECT_THROW(internal::changeNumber("$Change: 4294967296 $"), rt::InvalidArgumentError);
}

}  // namespace
}  // namespace dw::sync

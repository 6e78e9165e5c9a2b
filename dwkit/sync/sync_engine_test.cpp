/*
 * Checks that the engine is one shared object obtained through instance(), and that its debug
 * switch drives the logger. The fixture resets the engine around each test, because the singleton
 * would otherwise carry its settings into the next one.
 */
#include "dwkit/sync/sync_engine.h"

#include <gtest/gtest.h>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {
namespace {

class SyncEngineSingletonTest : public ::testing::Test {
 protected:
  void SetUp() override { internal::resetSyncEngineForTesting(); }
  void TearDown() override {
    internal::resetSyncEngineForTesting();
    // The level is set on the logger itself, so it is put back apart from the engine.
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
  }
};

TEST_F(SyncEngineSingletonTest, ConstructionWithoutTokenFails) {
  try {
    SyncEngine engine(nullptr);
    FAIL() << "constructed without a token";
  } catch (const rt::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Invalid singleton access. Please use instance method.");
  }
}

TEST_F(SyncEngineSingletonTest, InstanceIsOneObjectUntilReset) {
  SyncEngine& first = SyncEngine::instance();
  EXPECT_EQ(&first, &SyncEngine::instance());
  EXPECT_TRUE(first.useNativeExtensions());
  EXPECT_FALSE(first.debug());
  first.setUseNativeExtensions(false);
  // After this reset `first` must not be used again; the engine is fetched anew, and its flag is
  // back to true.
  internal::resetSyncEngineForTesting();
  EXPECT_TRUE(SyncEngine::instance().useNativeExtensions());
}

TEST_F(SyncEngineSingletonTest, DebugSwitchSetsLoggingLevel) {
  SyncEngine& engine = SyncEngine::instance();
  engine.setDebug(true);
  EXPECT_TRUE(engine.debug());
  EXPECT_EQ(SyncEngineLogger::loggingLevel(), SyncEngineLogger::DEBUG);
  engine.setDebug(false);
  EXPECT_EQ(SyncEngineLogger::loggingLevel(), SyncEngineLogger::INFO);
}

}  // namespace
}  // namespace dw::sync

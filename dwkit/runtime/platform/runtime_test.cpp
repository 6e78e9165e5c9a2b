// The runtime's installation, the test runtime, and the application and device information.
#include "dwkit/runtime/platform/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::rt {
namespace {

using testing::TestRuntime;

TEST(Runtime, InstallReplacesAndGivesBackThePrevious) {
  auto saved = Runtime::install(nullptr);
  EXPECT_FALSE(Runtime::isInstalled());
  EXPECT_THROW(Runtime::current(), InvalidOperationError);

  auto runtime = std::make_shared<Runtime>(std::make_shared<testing::VirtualLoop>());
  EXPECT_EQ(Runtime::install(runtime), nullptr);
  EXPECT_EQ(&Runtime::current(), runtime.get());
  EXPECT_EQ(Runtime::current().http(), nullptr);
  EXPECT_EQ(Runtime::install(std::move(saved)), runtime);
  EXPECT_THROW(Runtime(nullptr), InvalidArgumentError);
}

TEST(Runtime, TestRuntimesNestAndRestore) {
  auto saved = Runtime::install(nullptr);
  {
    TestRuntime outer;
    EXPECT_EQ(&Runtime::current(), &outer.runtime());
    {
      TestRuntime inner;
      EXPECT_EQ(&Runtime::current(), &inner.runtime());
      EXPECT_FALSE(inner.extensions().has("x"));
    }
    EXPECT_EQ(&Runtime::current(), &outer.runtime());
  }
  EXPECT_FALSE(Runtime::isInstalled());
  Runtime::install(std::move(saved));
}

TEST(Runtime, DebugOutputOfTheTestRuntimeIsCapturedWithLoopErrors) {
  TestRuntime rt;
  Runtime::current().debug().write("hello");
  rt.loop().post([] { throw InvalidArgumentError("Path is null."); });
  rt.loop().runUntilIdle();
  EXPECT_THAT(rt.debugLines(),
              ::testing::ElementsAre("hello", "InvalidArgumentError: Path is null."));
}

TEST(Application, NetworkChangeIsAnnouncedOnALaterTurn) {
  TestRuntime rt;
  rt.application().setApplicationId("com.example.app");
  EXPECT_EQ(Runtime::current().application().applicationId(), "com.example.app");
  int changes = 0;
  auto listener = makeListener([&](const EventPtr& event) {
    EXPECT_EQ(event->type(), Application::NETWORK_CHANGE);
    EXPECT_EQ(event->target(), &rt.application());
    ++changes;
  });
  rt.application().addEventListener(Application::NETWORK_CHANGE, listener);
  rt.application().announceNetworkChange();
  std::thread host([&] { rt.application().announceNetworkChange(); });
  host.join();
  EXPECT_EQ(changes, 0);
  rt.loop().runUntilIdle();
  EXPECT_EQ(changes, 2);
}

TEST(DeviceInfo, HostSetsWhatTheSystemReads) {
  TestRuntime rt;
  EXPECT_EQ(rt.device().manufacturer(), DeviceInfo::DEFAULT_MANUFACTURER);
  rt.device().setManufacturer("Android Linux");
  rt.device().setRuntimeVersion("AND 11,2,0,0");
  rt.device().setScreenSize(1080, 1920);
  const DeviceInfo& device = Runtime::current().device();
  EXPECT_EQ(device.manufacturer(), "Android Linux");
  EXPECT_EQ(device.runtimeVersion(), "AND 11,2,0,0");
  EXPECT_EQ(device.screenWidth(), 1080);
  EXPECT_EQ(device.screenHeight(), 1920);
}

}  // namespace
}  // namespace dw::rt

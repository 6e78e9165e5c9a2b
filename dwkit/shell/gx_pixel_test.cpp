/*
 * Builds the document object under an observer that hears each reported call into the core and the
 * framework, then compares what was heard with one expected order. The recorder turns every call
 * into a label, keeps it, and can throw at a chosen label to play a failing step. The fixture
 * builds the document in raw storage known to the recorder, which lets it notice the unreported
 * container initialisation. The registry, the stored error text and the instance counts are shared
 * by the whole process, so they are reset around each test and again for each case inside a loop.
 */
#include "dwkit/shell/gx_pixel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/display/stage.h"
#include "dwkit/standins/gx_core.h"
#include "dwkit/standins/kiln_classes.h"
#include "dwkit/standins/kiln_framework.h"
#include "dwkit/standins/standin_observer.h"

namespace dw::shell {
namespace {

using standins::GxApplication;
using standins::GxBurrowHandler;
using standins::GxDeviceExtensionWrapper;
using standins::KilnClasses;
using standins::KilnFramework;
using standins::StandinCall;
using ::testing::ElementsAreArray;

// These labels must match what onCall builds: the call's name, followed by its text in parentheses
// when it has one. DRIVER_START, for example, is the name "KilnDriverEZO.start" with the text
// "resource/".
const char* const SCALING = "GxApplication.setupUIScaling";
const char* const SPLASH = "GxApplication.showSplash";
const char* const HANDLERS = "GxApplication.registerHandlers";
const char* const GX_CLASSES = "GxClasses.registerGxClasses";
const char* const WRAPPER_ID = "KilnClasses.registerClass(gxdeviceextensionwrapper)";
const char* const ZVM = "GxZVMResources.registerZVMResources";
const char* const WRAPPER_NEW = "GxDeviceExtensionWrapper.new";
const char* const HANDLER_ID = "KilnClasses.registerClass(gxburrowhandler)";
const char* const HANDLER_NEW = "GxBurrowHandler.new";
const char* const INIT_CONTAINER = "GxPixel.initContainer";  // seen by the recorder, not reported
const char* const UPDATE_AFTER_EVENT = "KilnFramework.setUpdateAfterEvent";
const char* const DRIVER_START = "KilnDriverEZO.start(resource/)";

// INIT_CONTAINER stands in the list although no call reports it, so only a recorder that knows the
// document's storage can match the list in full.
const std::vector<std::string> FULL_ORDER = {
    SCALING,     SPLASH,     HANDLERS,    GX_CLASSES,     WRAPPER_ID,         ZVM,
    WRAPPER_NEW, HANDLER_ID, HANDLER_NEW, INIT_CONTAINER, UPDATE_AFTER_EVENT, DRIVER_START};

// Records every call into the core and the framework, and fails the one named `failAt`. It sees
// the document's own container initialisation as the moment its state turns, between two calls.
class RecordingHost : public standins::StandinObserver {
 public:
  void onCall(const StandinCall& call) override {
    // This check runs before the current call is recorded, so the turn is placed ahead of the
    // first call that sees it: in a normal start after HANDLER_NEW and before UPDATE_AFTER_EVENT.
    // `sawInit` keeps it to one entry.
    if (!sawInit && document() != nullptr && document()->isContainerInitialized()) {
      sawInit = true;
      labels.push_back(INIT_CONTAINER);
    }
    std::string label = call.name;
    if (!call.text.empty()) {
      label += "(" + call.text + ")";
    }
    // The call is recorded before failure() may throw, so a failing step is still the last label
    // in the list.
    labels.push_back(label);
    calls.push_back(call);
    // The flag is read while the driver is being started, because its value after the constructor
    // would not show that it was switched off in time.
    if (label == DRIVER_START) {
      updateAfterEventAtStart = KilnFramework::updateAfterEvent();
    }
    if (label == HANDLER_NEW) {
      wrappersAliveAtHandler = GxDeviceExtensionWrapper::liveInstances();
    }
    if (label == failAt) {
      failure();
    }
  }

  // The document under construction, once the test has told where it is being built.
  const rt::DisplayObjectContainer* document() const {
    // A null slot means that the document's place is unknown. The recorders made inside the loops
    // below leave it null and therefore never add INIT_CONTAINER.
    return slot == nullptr ? nullptr : std::launder(reinterpret_cast<GxPixel*>(slot));
  }

  std::vector<std::string> labels;
  std::vector<StandinCall> calls;
  std::string failAt;
  std::function<void()> failure = [] { throw rt::IoError("device refused"); };
  std::byte* slot = nullptr;
  bool sawInit = false;
  // This start value and the -1 below are ones the tests reject, so a step that is never reached
  // cannot pass as a good result.
  bool updateAfterEventAtStart = true;
  int wrappersAliveAtHandler = -1;
};

class GxPixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standins::resetStandinsForTesting();
    standins::setStandinObserver(&host);
  }
  void TearDown() override {
    // An object made by placement new is not destroyed with its storage, so its destructor is
    // called here. `built` stays false when the constructor throws, and then there is no object to
    // destroy.
    if (built) {
      document()->~GxPixel();
    }
    standins::resetStandinsForTesting();
  }

  // Builds the document in storage whose place the host knows, so it can watch step 9.
  void build() {
    // The slot is set before construction starts, because the recorder is called from inside the
    // constructor.
    host.slot = storage;
    new (storage) GxPixel(stage);
    built = true;
  }
  GxPixel* document() { return std::launder(reinterpret_cast<GxPixel*>(storage)); }

  RecordingHost host;
  rt::Stage stage;
  alignas(GxPixel) std::byte storage[sizeof(GxPixel)];
  bool built = false;
};

TEST_F(GxPixelTest, NormalStartRunsEveryStepOnceInOrder) {
  build();
  EXPECT_THAT(host.labels, ElementsAreArray(FULL_ORDER));
  EXPECT_TRUE(GxApplication::cStartupErrorString.empty());
  EXPECT_TRUE(KilnClasses::yields<GxDeviceExtensionWrapper>("gxdeviceextensionwrapper"));
  EXPECT_TRUE(KilnClasses::yields<GxBurrowHandler>("gxburrowhandler"));
  EXPECT_FALSE(host.updateAfterEventAtStart);
  EXPECT_TRUE(document()->isContainerInitialized());

  for (const auto& call : host.calls) {
    SCOPED_TRACE(call.name);
    // The driver's name is spelled out here because `call.name` lacks the "(resource/)" that
    // DRIVER_START carries.
    if (call.name == SCALING || call.name == SPLASH || call.name == "KilnDriverEZO.start") {
      EXPECT_EQ(call.stage, &stage);
    }
    if (call.name == ZVM || call.name == UPDATE_AFTER_EVENT) {
      EXPECT_FALSE(call.flag);
    }
  }
}

TEST_F(GxPixelTest, KeepsNeitherTheWrapperNorTheHandler) {
  build();
  // Zero at the moment the handler is made shows that the wrapper was already gone by then, not
  // merely by the end of the constructor.
  EXPECT_EQ(host.wrappersAliveAtHandler, 0);
  EXPECT_EQ(GxDeviceExtensionWrapper::liveInstances(), 0);
  EXPECT_EQ(GxBurrowHandler::liveInstances(), 0);
}

TEST_F(GxPixelTest, FailingGpuHandlerIsStoredAndStartUpGoesOn) {
  struct Case {
    const char* failAt;
    std::function<void()> failure;
    const char* stored;
    bool handlerIdRegistered;
  };
  // The first two cases fail after the handler's id is registered, so the id stays; the third
  // fails at the registration itself. The stored text starts with "IoError" for the runtime's own
  // error and with "Error" for a standard exception, and a thrown int becomes "unknown error".
  const Case cases[] = {
      {HANDLER_NEW, [] { throw rt::IoError("no GPU"); }, "IoError: no GPU", true},
      {HANDLER_NEW, [] { throw 42; }, "Error: unknown error", true},
      {HANDLER_ID, [] { throw std::runtime_error("registry full"); }, "Error: registry full",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failAt);
    SCOPED_TRACE(c.stored);
    // SetUp runs once for the whole test, so each case clears the id and error text left by the
    // one before.
    standins::resetStandinsForTesting();
    RecordingHost local;
    local.failAt = c.failAt;
    local.failure = c.failure;
    standins::setStandinObserver(&local);
    rt::Stage localStage;

    GxPixel doc(localStage);

    EXPECT_EQ(GxApplication::cStartupErrorString, c.stored);
    EXPECT_EQ(KilnClasses::yields<GxBurrowHandler>("gxburrowhandler"), c.handlerIdRegistered);
    EXPECT_EQ(GxBurrowHandler::liveInstances(), 0);
    EXPECT_TRUE(doc.isContainerInitialized());
    // An assertion that ends the test is needed here, since back() on an empty vector is
    // undefined.
    ASSERT_FALSE(local.calls.empty());
    const auto& last = local.calls.back();
    EXPECT_EQ(last.name, "KilnDriverEZO.start");
    EXPECT_EQ(last.stage, &localStage);
    EXPECT_EQ(last.text, "resource/");
    EXPECT_FALSE(local.updateAfterEventAtStart);
  }
}

TEST_F(GxPixelTest, FailureOutsideTheGuardEndsStartUpThere) {
  // HANDLER_ID and HANDLER_NEW are left out because their errors are caught. INIT_CONTAINER is
  // left out because no call carries that label, so `failAt` could never match it.
  const char* const unguarded[] = {SCALING,     SPLASH, HANDLERS,    GX_CLASSES,
                                   WRAPPER_ID,  ZVM,    WRAPPER_NEW, UPDATE_AFTER_EVENT,
                                   DRIVER_START};
  for (const char* step : unguarded) {
    SCOPED_TRACE(step);
    standins::resetStandinsForTesting();
    RecordingHost local;
    local.failAt = step;
    standins::setStandinObserver(&local);
    rt::Stage localStage;

    EXPECT_THROW(GxPixel doc(localStage), rt::IoError);

    // The search gives the failing step's place, and `end + 1` keeps that step in the expected
    // list: a failure at SPLASH expects SCALING and SPLASH.
    auto end = std::find(FULL_ORDER.begin(), FULL_ORDER.end(), step);
    ASSERT_NE(end, FULL_ORDER.end());
    // The failing call is the last one made (step 9 is not reported, so drop it from the expected
    // order when the failure comes later).
    std::vector<std::string> expected(FULL_ORDER.begin(), end + 1);
    std::erase(expected, INIT_CONTAINER);
    EXPECT_THAT(local.labels, ElementsAreArray(expected));
    EXPECT_TRUE(GxApplication::cStartupErrorString.empty());
    EXPECT_EQ(GxDeviceExtensionWrapper::liveInstances(), 0);
  }
}

// The document must be held by a shared pointer here, as the stage shares ownership of its
// children. Taking a child of its own shows that the deferred container initialisation has been
// done.
TEST_F(GxPixelTest, DocumentHangsFromTheStageAndTakesChildren) {
  auto sharedStage = std::make_shared<rt::Stage>();
  auto doc = std::make_shared<GxPixel>(*sharedStage);
  sharedStage->addChild(doc);
  EXPECT_EQ(doc->stage(), sharedStage.get());
  doc->addChild(std::make_shared<rt::DisplayObject>());
  EXPECT_EQ(doc->numChildren(), 1u);
}

}  // namespace
}  // namespace dw::shell

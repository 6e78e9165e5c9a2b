/*
 * Pins down which calls the logger lets through, how it formats their arguments and which output
 * receives the line. Each test drives the static logger, then compares the lines captured by the
 * test runtime or the calls recorded by a scripted native library. Engine, bridge and level are
 * shared by the whole process, so the fixture resets them around each test.
 */
#include "dwkit/sync/sync_engine_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/runtime/text/value.h"
#include "dwkit/standins/testing/scripted_sync_library.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/testing/sync_extension_testing.h"
#include "dwkit/sync/sync_engine.h"

namespace dw::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SyncEngineLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal::resetSyncEngineForTesting();
    internal::resetSyncExtensionForTesting();
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
  }
  void TearDown() override {
    internal::resetSyncEngineForTesting();
    internal::resetSyncExtensionForTesting();
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
  }
  // Tests that skip this call run in native mode, which is how the engine starts after a reset.
  void useDebugOutput() { SyncEngine::instance().setUseNativeExtensions(false); }

  rt::testing::TestRuntime m_rt;
};

TEST_F(SyncEngineLoggerTest, LevelGatesEachCall) {
  useDebugOutput();
  struct Case {
    int level;
    std::vector<std::string> lines;
  };
  // A call is dropped when the logging level is below its own: at INFO (3) debug (4) is lost, at
  // -1 even fatal (0) is, and 99 admits all five.
  const Case cases[] = {
      {SyncEngineLogger::INFO, {"FATAL: f", "ERROR: e", "WARN: w", "INFO: i"}},
      {SyncEngineLogger::DEBUG, {"FATAL: f", "ERROR: e", "WARN: w", "INFO: i", "DEBUG: d"}},
      {SyncEngineLogger::FATAL, {"FATAL: f"}},
      {-1, {}},
      {99, {"FATAL: f", "ERROR: e", "WARN: w", "INFO: i", "DEBUG: d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The runtime is shared by all rows, so lines left from the previous row would break the
    // comparison.
    m_rt.debug().clear();
    SyncEngineLogger::setLoggingLevel(c.level);
    EXPECT_EQ(SyncEngineLogger::loggingLevel(), c.level);
    SyncEngineLogger::fatal("f");
    SyncEngineLogger::error("e");
    SyncEngineLogger::warn("w");
    SyncEngineLogger::info("i");
    SyncEngineLogger::debug("d");
    EXPECT_EQ(m_rt.debugLines(), c.lines);
  }
}

TEST_F(SyncEngineLoggerTest, JoinsTextFormsWithCommas) {
  useDebugOutput();
  SyncEngineLogger::setLoggingLevel(SyncEngineLogger::DEBUG);
  SyncEngineLogger::debug("SyncFile", "status", "synchronized", "unsynchronized_upload", "/a");
  // A call without arguments still writes a line: the level word and its trailing space.
  SyncEngineLogger::info();
  // The null, the empty Value and the empty optional each give an empty text but keep their place,
  // hence the four commas between "true" and "x".
  SyncEngineLogger::info(3, 2.5, true, nullptr, rt::Value(), std::optional<std::string>(), "x");
  rt::Value list = rt::Value::array();
  list.push(1);
  list.push("two");
  // List elements are joined by the same comma as arguments, so nesting is not visible; the empty
  // vector leaves only the trailing comma in "1,two,a,b,".
  SyncEngineLogger::info(list, std::vector<std::string>{"a", "b"}, std::vector<int>{});
  SyncEngineLogger::info(rt::Value::object(), std::optional<int>(7));
  EXPECT_THAT(m_rt.debugLines(),
              ElementsAre("DEBUG: SyncFile,status,synchronized,unsynchronized_upload,/a", "INFO: ",
                          "INFO: 3,2.5,true,,,,x", "INFO: 1,two,a,b,", "INFO: [object Object],7"));
}

TEST_F(SyncEngineLoggerTest, ErrorsPrintTheirStackTraceText) {
  useDebugOutput();
  const std::exception_ptr failure = std::make_exception_ptr(rt::IoError("disk gone"));
  SyncEngineLogger::error(failure);
  SyncEngineLogger::error(rt::InvalidArgumentError("Path is null."));
  SyncEngineLogger::error("Failed to write config.", failure);
  // A null exception_ptr is accepted and formats as empty text.
  SyncEngineLogger::error(std::exception_ptr());
  EXPECT_THAT(m_rt.debugLines(),
              ElementsAre("ERROR: IoError: disk gone", "ERROR: InvalidArgumentError: Path is null.",
                          "ERROR: Failed to write config.,IoError: disk gone", "ERROR: "));
}

TEST_F(SyncEngineLoggerTest, NativeModeLogsThroughTheBridge) {
  m_rt.application().setApplicationId("com.example.app");
  auto library = standins::ScriptedSyncLibrary::install(m_rt.extensions());
  // The bridge receives level 2 and "a b,5" without "WARN:". The debug call below is stopped by
  // the INFO gate set in SetUp, which leaves two recorded calls.
  SyncEngineLogger::warn("a b", 5);
  SyncEngineLogger::info();
  SyncEngineLogger::debug("silent");
  const auto calls = library->callsTo("log");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<rt::Value>{2, "com.example.app:SyncEngine", "a b,5"}));
  EXPECT_EQ(calls[1].args, (std::vector<rt::Value>{3, "com.example.app:SyncEngine", ""}));
  EXPECT_THAT(m_rt.debugLines(), IsEmpty());
}

// The expected line carries the tag and the number 1 instead of "ERROR:", which shows that it came
// by way of the bridge and not from the logger's own debug branch.
TEST_F(SyncEngineLoggerTest, NativeModeWithoutLibraryFallsBackToDebugOutput) {
  m_rt.application().setApplicationId("app");
  SyncEngineLogger::error("lost library");
  EXPECT_THAT(m_rt.debugLines(), ElementsAre("app:SyncEngine 1 lost library"));
}

TEST_F(SyncEngineLoggerTest, TodoAlwaysGoesToDebugOutput) {
  auto library = standins::ScriptedSyncLibrary::install(m_rt.extensions());
  SyncEngineLogger::setLoggingLevel(-1);
  SyncEngineLogger::todo("Poller", "retry", 3);
  SyncEngineLogger::todo("Empty");
  EXPECT_THAT(m_rt.debugLines(), ElementsAre("TODO: <Poller> retry,3", "TODO: <Empty> "));
  EXPECT_TRUE(library->calls().empty());
}

}  // namespace
}  // namespace dw::sync

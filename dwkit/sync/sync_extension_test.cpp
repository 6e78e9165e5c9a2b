/*
 * Checks the bridge from both ends: what its callers get back, and which values reach a scripted
 * library that records its calls and gives prepared answers. The main fixture installs that
 * library before the bridge is first used, and gives each test its own root directory and CA
 * bundle. Notices from the library arrive through the test loop, so those tests run the loop
 * before they look. A second fixture installs no library and checks the answers given without a
 * context.
 */
#include "dwkit/sync/sync_extension.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/testing/scripted_sync_library.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/testing/sync_extension_testing.h"
#include "dwkit/sync/root_certificates.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Args = std::vector<rt::Value>;

// The tests only copy and compare this text, so it need not be a valid certificate.
constexpr const char* BUNDLE = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// Reads in binary mode, so line ends are compared as they are on disk. A missing file gives the
// same empty string as an empty one; tests that care check exists().
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  // Replaces what the file held. The temporary stream is closed at the end of the statement, so
  // the bytes are there for the next read.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A bridge over a scripted library, a root sync directory and a small CA bundle of its own.
class SyncExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bridge opens its context when it is made, so one left by an earlier test would not be
    // connected to this test's library.
    resetSingletons();
    m_rt.application().setApplicationId("com.example.app");
    writeFile(m_bundleDir.path() + "/bundle.crt", BUNDLE);
    RootCertificates::setBundlePath(m_bundleDir.path() + "/bundle.crt");
    m_root = std::make_shared<rt::File>(m_rootDir.path());
  }
  void TearDown() override {
    resetSingletons();
    // The bundle path and the logging level are shared by the whole process and would otherwise
    // carry over into later tests.
    RootCertificates::setBundlePath(std::string(RootCertificates::DEFAULT_BUNDLE_PATH));
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
  }
  static void resetSingletons() {
    internal::resetSyncExtensionForTesting();
    internal::resetSyncEngineForTesting();
  }
  std::string cacertPath() const { return m_rootDir.path() + "/cacert.pem"; }

  // Starts a job with every value set and gives the values the library received.
  Args startWithFilter(const std::optional<std::string>& filter) {
    // Clearing the record makes the start below the first one, so at(0) is right however often a
    // test calls this helper. The bridge must have been initialized before.
    m_library->clearCalls();
    SyncExtension::instance().start("sync.example.com", "/r/tmp", "/r/files", "TOKEN", filter, 0, 0,
                                    std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt);
    return m_library->callsTo("start").at(0).args;
  }

  // Must be declared before `m_library`, whose initializer installs the library in this runtime's
  // extensions. Both exist before SetUp runs, so the first access to the bridge finds the library.
  rt::testing::TestRuntime m_rt;
  std::shared_ptr<standins::ScriptedSyncLibrary> m_library =
      standins::ScriptedSyncLibrary::install(m_rt.extensions());
  rt::testing::TempDir m_rootDir;
  rt::testing::TempDir m_bundleDir;
  std::shared_ptr<rt::File> m_root;
};

TEST_F(SyncExtensionTest, ConstructionWithoutTokenFails) {
  try {
    SyncExtension bridge(nullptr);
    FAIL() << "constructed without a token";
  } catch (const rt::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Invalid singleton access. Please use instance method.");
  }
}

TEST_F(SyncExtensionTest, OpensOneContextWithEmptyType) {
  EXPECT_TRUE(SyncExtension::instance().isAvailable());
  // A second access must reuse the open context, which the count of 1 below shows.
  SyncExtension::instance();
  EXPECT_EQ(m_library->openCount(), 1);
  EXPECT_EQ(m_library->lastContextType(), "");
  EXPECT_TRUE(m_library->calls().empty());
}

TEST_F(SyncExtensionTest, InitializeWritesCacertAndCallsLibrary) {
  SyncExtension& bridge = SyncExtension::instance();
  EXPECT_TRUE(bridge.initialize(m_root, true));
  EXPECT_EQ(readFile(cacertPath()), BUNDLE);
  const auto calls = m_library->callsTo("initialize");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (Args{true, "com.example.app", "/data/data/ezo.com.example.app"}));
  // Checks the type besides the value: the flag has to reach the library as a boolean.
  EXPECT_TRUE(calls[0].args[0].isBool());

  // Written once: a later bundle, or an emptied file, is left as it is.
  writeFile(cacertPath(), "");
  // Leaves out the debug argument, so the second call must send false.
  EXPECT_TRUE(bridge.initialize(m_root));
  EXPECT_EQ(readFile(cacertPath()), "");
  EXPECT_EQ(m_library->callsTo("initialize").at(1).args.at(0), rt::Value(false));
}

TEST_F(SyncExtensionTest, InitializeRefusesBadRoots) {
  struct Case {
    std::shared_ptr<rt::File> root;
    const char* message;
  };
  // The null row also shows that the pointer is tested before it is asked whether the directory
  // exists.
  const Case cases[] = {
      {nullptr, "Root sync directory is null."},
      {m_root->resolvePath("missing"), "Root sync directory does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      SyncExtension::instance().initialize(c.root);
      ADD_FAILURE() << "accepted";
    } catch (const rt::InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Both roots are refused before the library is called.
  EXPECT_TRUE(m_library->calls().empty());
}

TEST_F(SyncExtensionTest, UnreadableBundleIsAnIoErrorWithoutNativeCall) {
  // Replaces the path set by the fixture. The error is expected even if an earlier test has read a
  // bundle, so setting a path must also drop the cached text.
  RootCertificates::setBundlePath(m_bundleDir.path() + "/absent.crt");
  EXPECT_THROW(SyncExtension::instance().initialize(m_root), rt::IoError);
  // No file may be left behind: a partial one would count as existing, and later calls to
  // initialize() would keep it.
  EXPECT_FALSE(rt::File(cacertPath()).exists());
  EXPECT_TRUE(m_library->callsTo("initialize").empty());

  // An existing cacert.pem needs no bundle at all.
  writeFile(cacertPath(), "mine");
  EXPECT_TRUE(SyncExtension::instance().initialize(m_root));
  EXPECT_EQ(readFile(cacertPath()), "mine");
}

TEST_F(SyncExtensionTest, BundleIsReadOnceAndCached) {
  const std::string first = RootCertificates::toPEMEncodedString();
  // The file changes while the path stays the same, so only a cached text can still equal the
  // first one.
  writeFile(m_bundleDir.path() + "/bundle.crt", "changed");
  EXPECT_EQ(RootCertificates::toPEMEncodedString(), first);
  // Without this check, two equal but wrong texts would pass.
  EXPECT_EQ(first, BUNDLE);
}

TEST_F(SyncExtensionTest, DistributionBundleIsPem) {
  // Goes back to the default path, so this test depends on the bundle found there and not on the
  // fixture's small one.
  RootCertificates::setBundlePath(std::string(RootCertificates::DEFAULT_BUNDLE_PATH));
  EXPECT_THAT(RootCertificates::toPEMEncodedString(), HasSubstr("-----BEGIN CERTIFICATE-----"));
}

TEST_F(SyncExtensionTest, StartMapsTwelveArgumentsToThirteenTypedValues) {
  SyncExtension& bridge = SyncExtension::instance();
  ASSERT_TRUE(bridge.initialize(m_root));
  // Each argument has a value of its own, so two swapped positions would show. The thirteenth
  // value, the path of cacert.pem at index 3, is added by the bridge.
  EXPECT_EQ(bridge.start("sync.example.com", "/r/tmp", "/r/files", "TOKEN", "*.psd, *.png", 100,
                         200, "proxy.local", 8080, "user", "secret", " (%YYYY%-%MM%-%DD%)"),
            SyncExtension::RET_OK);
  const auto calls = m_library->callsTo("start");
  ASSERT_EQ(calls.size(), 1u);
  const Args& args = calls[0].args;
  EXPECT_EQ(args,
            (Args{"dwsy://sync.example.com", "/r/tmp", "file:///r/files", cacertPath(), "TOKEN",
                  "*.psd\n*.png", std::uint32_t{100}, std::uint32_t{200}, "proxy.local",
                  std::uint32_t{8080}, "user", "secret", " (%YYYY%-%MM%-%DD%)"}));
  // These are the two bandwidth limits and the proxy port, which must arrive as unsigned integers.
  for (std::size_t i : {6u, 7u, 9u}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(args[i].isUnsigned());
  }

  // Absent texts go as null.
  bridge.start("h", "/t", "/f", std::nullopt, std::nullopt, 0, 0, std::nullopt, 0, std::nullopt,
               std::nullopt, std::nullopt);
  const Args bare = m_library->callsTo("start").at(1).args;
  ASSERT_EQ(bare.size(), 13u);
  // Token, filter, proxy host, proxy user, proxy password and conflict suffix, in this order.
  for (std::size_t i : {4u, 5u, 8u, 10u, 11u, 12u}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(bare[i].isNull());
  }
  // The port is a number and not an optional text, so a port that is not set goes as 0 and not as
  // null.
  EXPECT_EQ(bare[9], rt::Value(std::uint32_t{0}));
}

TEST_F(SyncExtensionTest, StartConvertsTheIncludeFilter) {
  ASSERT_TRUE(SyncExtension::instance().initialize(m_root));
  struct Case {
    std::optional<std::string> filter;
    rt::Value sent;
  };
  // White space goes only when it follows a comma: "*.psd ,*.png" keeps its blank in front of the
  // line feed, and a filter without commas passes unchanged. The last two rows keep an empty
  // filter apart from an absent one.
  const Case cases[] = {
      {"*.psd,  *.png", "*.psd\n*.png"},
      {",*.psd", "\n*.psd"},
      {"*.psd ,*.png", "*.psd \n*.png"},
      {"*.psd,\t\n *.png,*.jpg", "*.psd\n*.png\n*.jpg"},
      {"a,,b", "a\n\nb"},
      {"*.psd *.png", "*.psd *.png"},
      {"trailing, ", "trailing\n"},
      {"", ""},
      {std::nullopt, rt::Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.value_or("<absent>"));
    // Index 5 is the place of the filter among the values of start.
    EXPECT_EQ(startWithFilter(c.filter).at(5), c.sent);
  }
}

TEST_F(SyncExtensionTest, StartBeforeInitializeIsRefused) {
  EXPECT_THROW(
      SyncExtension::instance().start("h", "/t", "/f", "T", std::nullopt, 0, 0, std::nullopt, 0,
                                      std::nullopt, std::nullopt, std::nullopt),
      rt::InvalidOperationError);
  // The library is there, but the missing root stops the call before it is sent.
  EXPECT_TRUE(m_library->calls().empty());
}

TEST_F(SyncExtensionTest, AnswersConvertToDeclaredTypes) {
  SyncExtension& bridge = SyncExtension::instance();
  // Remembers the root while the library still answers with success. The later rows make
  // initialize fail, yet start can still be called and its code compared.
  ASSERT_TRUE(bridge.initialize(m_root));
  struct Case {
    const char* name;
    rt::Value answer;
    bool initialized;
    int code;  // of start and stop
  };
  // A zero counts as success in any numeric form, but not as the text "0" or the truth value
  // false. The value 1e12 is a whole number but does not fit an int.
  const Case cases[] = {
      {"zero", 0, true, SyncExtension::RET_OK},
      {"unsigned zero", std::uint32_t{0}, true, SyncExtension::RET_OK},
      {"integral number", 0.0, true, SyncExtension::RET_OK},
      {"failure code", SyncExtension::RET_ERR_JOB_RUNNING, false,
       SyncExtension::RET_ERR_JOB_RUNNING},
      // Not an integer: a failure, never RET_OK.
      {"null", rt::Value(), false, SyncExtension::RET_ERR_UNKNOWN},
      {"text", "0", false, SyncExtension::RET_ERR_UNKNOWN},
      {"truth", false, false, SyncExtension::RET_ERR_UNKNOWN},
      {"fraction", 0.5, false, SyncExtension::RET_ERR_UNKNOWN},
      {"too large", 1e12, false, SyncExtension::RET_ERR_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three functions get the same answer, because initialize turns it into a flag while start
    // and stop turn it into a code.
    for (const char* fn : {"initialize", "start", "stop"}) {
      m_library->answer(fn, c.answer);
    }
    EXPECT_EQ(bridge.initialize(m_root), c.initialized);
    EXPECT_EQ(bridge.stop(), c.code);
    EXPECT_EQ(bridge.start("h", "/t", "/f", std::nullopt, std::nullopt, 0, 0, std::nullopt, 0,
                           std::nullopt, std::nullopt, std::nullopt),
              c.code);
  }
  EXPECT_EQ(m_library->callsTo("stop").at(0).args, (Args{rt::Value()}));
}

TEST_F(SyncExtensionTest, TextCallsAndLimits) {
  SyncExtension& bridge = SyncExtension::instance();
  m_library->answer("getReturnCodeText", "Job is running");
  m_library->answer("getDeviceManufacturer", "Maker");
  // A number in place of a text must read as no text, not as "7".
  m_library->answer("getDeviceModel", 7);
  // The bridge has not been initialized here: these calls need only the context, not a root
  // directory.
  EXPECT_EQ(bridge.getReturnCodeText(21), "Job is running");
  EXPECT_EQ(bridge.getDeviceManufacturer(), "Maker");
  EXPECT_EQ(bridge.getDeviceModel(), std::nullopt);
  bridge.setBandwidthLimit(10, 0);
  EXPECT_EQ(m_library->callsTo("getReturnCodeText").at(0).args, (Args{21}));
  EXPECT_EQ(m_library->callsTo("getDeviceManufacturer").at(0).args, (Args{rt::Value()}));
  EXPECT_EQ(m_library->callsTo("getDeviceModel").at(0).args, (Args{rt::Value()}));
  const Args limits = m_library->callsTo("setBandwidthLimit").at(0).args;
  EXPECT_EQ(limits, (Args{std::uint32_t{10}, std::uint32_t{0}}));
  // The types are checked too, since the library is to receive the limits as unsigned values.
  EXPECT_TRUE(limits[0].isUnsigned() && limits[1].isUnsigned());
}

TEST_F(SyncExtensionTest, LogJoinsPartsWithOneBlank) {
  SyncExtension& bridge = SyncExtension::instance();
  // The number takes its text form, and one blank joins it to the part before: "x" and 5 give "x
  // 5".
  bridge.log(SyncExtension::LOG_INFO, "tag", "x", 5);
  bridge.log(SyncExtension::LOG_VERBOSE, "tag", "only");
  bridge.log(SyncExtension::LOG_ERROR, "tag");
  const auto calls = m_library->callsTo("log");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (Args{3, "tag", "x 5"}));
  EXPECT_EQ(calls[1].args, (Args{5, "tag", "only"}));
  // With no parts the third value is null, not an empty text.
  EXPECT_EQ(calls[2].args, (Args{1, "tag", rt::Value()}));
}

TEST_F(SyncExtensionTest, TerminateAlwaysAnswersTrue) {
  SyncExtension& bridge = SyncExtension::instance();
  EXPECT_TRUE(bridge.terminate());
  ASSERT_TRUE(bridge.initialize(m_root));
  EXPECT_TRUE(bridge.terminate());
  EXPECT_TRUE(bridge.terminate());
  EXPECT_TRUE(bridge.isAvailable());
  EXPECT_TRUE(rt::File(cacertPath()).exists());
  // The one recorded call is the initialize above; the three calls to terminate() sent nothing.
  EXPECT_EQ(m_library->calls().size(), 1u);
}

TEST_F(SyncExtensionTest, ListenersAreRegisteredOnTheContext) {
  SyncExtension& bridge = SyncExtension::instance();
  std::vector<std::string> codes;
  rt::EventSender* sender = nullptr;
  // The handle is kept in a variable because removing the listener later needs the same handle.
  // The lambda refers to locals of this test, so it must not run after the test ends.
  auto onStatus = rt::makeListener([&](const rt::EventPtr& event) {
    auto status = std::dynamic_pointer_cast<rt::StatusReportEvent>(event);
    ASSERT_NE(status, nullptr);
    // Joins code and level, so the notice of a started job, code 1 with level "{}", is stored as
    // "1 {}".
    codes.push_back(status->code() + " " + status->level());
    sender = event->target();
  });
  EXPECT_FALSE(bridge.hasEventListener(rt::StatusReportEvent::STATUS));
  bridge.addEventListener(rt::StatusReportEvent::STATUS, onStatus);
  EXPECT_TRUE(bridge.hasEventListener(rt::StatusReportEvent::STATUS));
  EXPECT_TRUE(bridge.willTrigger(rt::StatusReportEvent::STATUS));

  m_library->emitJobStarted();
  EXPECT_THAT(codes, IsEmpty());  // notices come on a later loop turn
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(codes, (std::vector<std::string>{"1 {}"}));
  EXPECT_NE(sender, nullptr);
  EXPECT_NE(sender, static_cast<rt::EventSender*>(&bridge));  // the context sends it

  // Dispatch through the bridge goes out on the context too.
  bridge.dispatchEvent(std::make_shared<rt::StatusReportEvent>("status", false, false, "9", ""));
  // A direct dispatch reaches the listener before it returns, so the loop is not run here. The
  // level is empty, which leaves the blank after the 9.
  EXPECT_EQ(codes.back(), "9 ");

  bridge.removeEventListener(rt::StatusReportEvent::STATUS, onStatus);
  EXPECT_FALSE(bridge.hasEventListener(rt::StatusReportEvent::STATUS));
  m_library->emitJobFinished();
  m_rt.loop().runUntilIdle();
  // Still the two entries from before: the started job and the direct dispatch. The finished job
  // found no listener.
  EXPECT_EQ(codes.size(), 2u);
}

TEST_F(SyncExtensionTest, SecretsNeverReachALogLine) {
  // start() writes its line at debug level; at INFO the line would be held back and there would be
  // nothing to check.
  SyncEngineLogger::setLoggingLevel(SyncEngineLogger::DEBUG);
  // Sends the logger's lines to the debug output, which the test runtime records.
  SyncEngine::instance().setUseNativeExtensions(false);
  SyncExtension& bridge = SyncExtension::instance();
  ASSERT_TRUE(bridge.initialize(m_root));
  // Token and password share the word SECRET, so one search covers both. The proxy user may appear
  // in the line.
  bridge.start("h", "/t", "/f", "SECRET-TOKEN", std::nullopt, 0, 0, "proxy", 1, "user",
               "SECRET-PASSWORD", std::nullopt);
  const auto lines = m_rt.debugLines();
  // Guards the loop below, which would pass without checking a line if nothing had been logged.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_THAT(line, Not(HasSubstr("SECRET")));
  }
}

// The runtime of this fixture has no sync library registered, so the bridge is made without a
// context.
class SyncExtensionMissingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal::resetSyncExtensionForTesting();
    internal::resetSyncEngineForTesting();
    writeFile(m_bundleDir.path() + "/bundle.crt", BUNDLE);
    // A bundle is still needed: initialize() writes cacert.pem before it tries the native call.
    RootCertificates::setBundlePath(m_bundleDir.path() + "/bundle.crt");
  }
  void TearDown() override {
    internal::resetSyncExtensionForTesting();
    internal::resetSyncEngineForTesting();
    RootCertificates::setBundlePath(std::string(RootCertificates::DEFAULT_BUNDLE_PATH));
  }

  rt::testing::TestRuntime m_rt;
  rt::testing::TempDir m_rootDir;
  rt::testing::TempDir m_bundleDir;
};

TEST_F(SyncExtensionMissingTest, EveryCallAnswersAsFailure) {
  SyncExtension& bridge = SyncExtension::instance();
  EXPECT_FALSE(bridge.isAvailable());
  // The call fails, but the root has been remembered by then, so the start below gives a code
  // instead of throwing.
  EXPECT_FALSE(bridge.initialize(std::make_shared<rt::File>(m_rootDir.path())));
  EXPECT_EQ(bridge.start("h", "/t", "/f", std::nullopt, std::nullopt, 0, 0, std::nullopt, 0,
                         std::nullopt, std::nullopt, std::nullopt),
            SyncExtension::RET_ERR_UNKNOWN);
  EXPECT_EQ(bridge.stop(), SyncExtension::RET_ERR_UNKNOWN);
  EXPECT_EQ(bridge.getReturnCodeText(1), std::nullopt);
  EXPECT_EQ(bridge.getDeviceManufacturer(), std::nullopt);
  EXPECT_EQ(bridge.getDeviceModel(), std::nullopt);
  bridge.setBandwidthLimit(1, 2);
  EXPECT_TRUE(bridge.terminate());

  // The listener must not be called at all, not even by the direct dispatch below, because without
  // a context it is not kept anywhere.
  auto listener = rt::makeListener([](const rt::EventPtr&) { FAIL() << "called"; });
  bridge.addEventListener("status", listener);
  EXPECT_FALSE(bridge.hasEventListener("status"));
  EXPECT_FALSE(bridge.willTrigger("status"));
  EXPECT_TRUE(bridge.dispatchEvent(std::make_shared<rt::StatusReportEvent>("status")));
  // Removing a listener that was never registered must pass without an error.
  bridge.removeEventListener("status", listener);

  bridge.log(SyncExtension::LOG_WARN, "app:SyncEngine", "x", 5);
  // LOG_WARN is level 2. The whole output is compared, so none of the calls above may have written
  // a line, not even start() with its debug message.
  EXPECT_EQ(m_rt.debugLines(), (std::vector<std::string>{"app:SyncEngine 2 x 5"}));
}

}  // namespace
}  // namespace dw::sync

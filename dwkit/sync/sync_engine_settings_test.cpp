/*
 * Tests the engine's setters, its initialization and its termination by recording what they set
 * off. One listener and one trace hook feed a single sequence, so a test can compare the order of
 * engine events, internal calls and property announcements; the property events are kept as
 * objects as well, for checks on their values. A scripted library stands in for the native one and
 * logs the calls it gets. Table-driven tests call SetUp again for each case to get a fresh engine,
 * but the recordings, the library's log and the temporary directory carry over within a test and
 * have to be cleared or allowed for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/files/safe_file_write.h"
#include "dwkit/runtime/testing/safe_write_fault.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/testing/scripted_sync_library.h"
#include "dwkit/sync/testing/fake_push_facade.h"
#include "dwkit/sync/testing/sync_engine_test_access.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/testing/sync_extension_testing.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Access = internal::SyncEngineTestAccess;

// A fresh engine per test, with every event it sends and every stand-in operation it calls
// recorded in one sequence: "propertyChange:<name>", the event type, or "call:<operation>".
class SyncEngineSettingsTest : public ::testing::Test {
 public:
  // Also called from inside tests to start over with a new engine. It leaves m_sequence,
  // m_changes, the library's call log and the files under m_dir as they are.
  void SetUp() override {
    // The engine must be reset before the listeners and the trace are attached, since they belong
    // to the instance that engine() returns from then on.
    internal::resetSyncExtensionForTesting();
    internal::resetSyncEngineForTesting();
    engine().addEventListener("propertyChange", m_record);
    engine().addEventListener("engineStarted", m_record);
    engine().addEventListener("engineStopped", m_record);
    Access::traceStubs(
        engine(), [this](std::string_view op) { m_sequence.push_back("call:" + std::string(op)); });
  }
  void TearDown() override {
    internal::resetSyncExtensionForTesting();
    internal::resetSyncEngineForTesting();
    internal::setPushFacadeForTesting(nullptr);
    // The debug switch changes the logger's level, which is not part of the engine instance, so it
    // is put back here for the next test.
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
  }

  SyncEngine& engine() { return SyncEngine::instance(); }
  std::string root() const { return m_dir.path() + "/root"; }
  void initialize() { engine().initialize(std::make_shared<rt::File>(root())); }
  void start() {
    initialize();
    engine().setIsStarted(true);
  }
  // Reads the file as it is on disk, so a test can tell what was written from what the engine
  // holds in memory.
  std::string configText() const {
    rt::FileStream stream;
    stream.open(rt::File(root() + "/config"), rt::FileMode::READ);
    return stream.readBytes(stream.bytesAvailable());
  }
  // Hands over the sequence and empties it. Calling it without using the result drops the events
  // of the setup steps. m_changes is not touched and needs its own clear().
  std::vector<std::string> take() { return std::exchange(m_sequence, {}); }

  // The texts of the ERROR lines sent to the library's log.
  std::vector<std::string> errorLines() const {
    std::vector<std::string> lines;
    for (const auto& call : m_library->callsTo("log")) {
      // A log call carries its level as argument 0 and its text as argument 2.
      if (call.args.at(0).toNumber() == SyncEngineLogger::ERROR) {
        lines.push_back(call.args.at(2).toString());
      }
    }
    return lines;
  }

  rt::testing::TestRuntime m_rt;
  // Installed into the extensions of m_rt, so it has to be declared after that member; members are
  // initialized in the order of declaration.
  std::shared_ptr<standins::ScriptedSyncLibrary> m_library =
      standins::ScriptedSyncLibrary::install(m_rt.extensions());
  rt::testing::TempDir m_dir;
  std::vector<std::string> m_sequence;
  std::vector<std::shared_ptr<const rt::PropertyUpdateEvent>> m_changes;
  // Property changes go into both recordings, so their order and their values can be checked.
  // Other events leave only their type, such as "engineStarted", in the sequence.
  rt::ListenerHandle m_record = rt::makeListener([this](const rt::EventPtr& e) {
    if (auto change = std::dynamic_pointer_cast<const rt::PropertyUpdateEvent>(e)) {
      m_sequence.push_back("propertyChange:" + change->property());
      m_changes.push_back(change);
    } else {
      m_sequence.push_back(e->type());
    }
  });
};

// How far a table case brings the engine before its setter runs; STARTED includes initialization.
enum class State { FRESH, INITIALIZED, STARTED };

// Error texts and kinds shared by the table below. They are compared in full, so a changed wording
// in the engine shows up here.
constexpr const char* G1 = "SyncEngine is not initialized.";
constexpr const char* G2 = "SyncEngine is already started.";
constexpr const char* G3 = "SyncEngine is not started.";
constexpr const char* IOE = "InvalidOperationError";
constexpr const char* IAE = "InvalidArgumentError";

// Runs one setter per case on an engine in the given state and checks the error and whether any
// change was announced. The cases with a wrong value on a fresh engine, such as an empty suffix or
// a minimum of OFFLINE, show that the state is checked before the value.
TEST_F(SyncEngineSettingsTest, SettersCheckInOrderAndAnnounceOnlyChanges) {
  struct Case {
    State state;
    const char* name;
    // The setter call under test; it may make more than one change, as the case that returns to 0
    // does.
    std::function<void(SyncEngine&)> set;
    const char* kind;  // null: no error
    const char* message;
    // Whether at least one property change was sent, even if the call ended in an error.
    bool announced;
  };
  // Captured by reference in the lastSuccessfulSync case, so it must outlive the table.
  const auto date = std::make_shared<const rt::Date>(1700000000000);
  const Case cases[] = {
      // Before initialize only the engine-wide switches change.
      {State::FRESH, "useNativeExtensions", [](SyncEngine& e) { e.setUseNativeExtensions(false); },
       nullptr, nullptr, true},
      {State::FRESH, "debug", [](SyncEngine& e) { e.setDebug(true); }, nullptr, nullptr, true},
      {State::FRESH, "serverEndpoint", [](SyncEngine& e) { e.setServerEndpoint("sync.test"); },
       nullptr, nullptr, true},
      {State::FRESH, "usePushNotifications",
       [](SyncEngine& e) { e.setUsePushNotifications(false); }, nullptr, nullptr, true},
      {State::FRESH, "pollingFrequency 59", [](SyncEngine& e) { e.setPollingFrequency(59); }, IAE,
       "The polling frequency must be greater than or equal to 60", false},
      {State::FRESH, "pollingFrequency 60", [](SyncEngine& e) { e.setPollingFrequency(60); },
       nullptr, nullptr, true},
      {State::FRESH, "pollingFrequency 0 unchanged",
       [](SyncEngine& e) { e.setPollingFrequency(0); }, nullptr, nullptr, false},
      {State::FRESH, "pollingFrequency back to 0",
       [](SyncEngine& e) {
         // 120 is accepted and announced. The 0 that follows differs from it and is below 60, so
         // it is refused: this case expects both an error and an announcement.
         e.setPollingFrequency(120);
         e.setPollingFrequency(0);
       },
       IAE, "The polling frequency must be greater than or equal to 60", true},
      {State::FRESH, "accessToken", [](SyncEngine& e) { e.setAccessToken("t"); }, IOE, G1, false},
      {State::FRESH, "accessToken unchanged", [](SyncEngine& e) { e.setAccessToken(std::nullopt); },
       nullptr, nullptr, false},
      {State::FRESH, "userId", [](SyncEngine& e) { e.setUserId("u"); }, IOE, G1, false},
      {State::FRESH, "fileFilter", [](SyncEngine& e) { e.setFileFilter("*.psd"); }, IOE, G1, false},
      {State::FRESH, "proxyHost", [](SyncEngine& e) { e.setProxyHost("p"); }, IOE, G1, false},
      {State::FRESH, "proxyPort", [](SyncEngine& e) { e.setProxyPort(8080); }, IOE, G1, false},
      {State::FRESH, "proxyUsername", [](SyncEngine& e) { e.setProxyUsername("n"); }, IOE, G1,
       false},
      {State::FRESH, "proxyPassword", [](SyncEngine& e) { e.setProxyPassword("pw"); }, IOE, G1,
       false},
      {State::FRESH, "suffix", [](SyncEngine& e) { e.setConflictResolutionSuffix(""); }, IOE, G1,
       false},
      {State::FRESH, "upload", [](SyncEngine& e) { e.setUploadBandwidthLimit(5); }, IOE, G1, false},
      {State::FRESH, "download", [](SyncEngine& e) { e.setDownloadBandwidthLimit(5); }, IOE, G1,
       false},
      {State::FRESH, "minimum OFFLINE",
       [](SyncEngine& e) { e.setMinimumNetworkStateForSynchronizing(NetworkState::OFFLINE); }, IOE,
       G1, false},
      {State::FRESH, "networkState", [](SyncEngine& e) { e.setNetworkState(NetworkState::WIFI); },
       IOE, G1, false},
      {State::FRESH, "isStarted", [](SyncEngine& e) { e.setIsStarted(true); }, IOE, G1, false},
      {State::FRESH, "isStopping", [](SyncEngine& e) { e.setIsStopping(true); }, IOE, G1, false},
      {State::FRESH, "isAborting", [](SyncEngine& e) { e.setIsAborting(true); }, IOE, G1, false},
      {State::FRESH, "isFailing", [](SyncEngine& e) { e.setIsFailing(true); }, IOE, G1, false},
      {State::FRESH, "isSynchronizing", [](SyncEngine& e) { e.setIsSynchronizing(true); }, IOE, G1,
       false},
      {State::FRESH, "needsSynchronizing unchanged",
       [](SyncEngine& e) { e.setNeedsSynchronizing(false); }, IOE, G1, false},
      {State::FRESH, "lastSuccessfulSync", [&](SyncEngine& e) { e.setLastSuccessfulSync(date); },
       IOE, G1, false},
      {State::FRESH, "isInitialized has no checks", [](SyncEngine& e) { e.setIsInitialized(true); },
       nullptr, nullptr, true},
      // Initialized, not started.
      {State::INITIALIZED, "useNativeExtensions",
       [](SyncEngine& e) { e.setUseNativeExtensions(false); }, IOE,
       "SyncEngine is already initialized.", false},
      {State::INITIALIZED, "accessToken", [](SyncEngine& e) { e.setAccessToken("t"); }, nullptr,
       nullptr, true},
      {State::INITIALIZED, "suffix empty", [](SyncEngine& e) { e.setConflictResolutionSuffix(""); },
       IAE, "Conflict resolution suffix is null.", false},
      {State::INITIALIZED, "suffix null",
       [](SyncEngine& e) { e.setConflictResolutionSuffix(std::nullopt); }, IAE,
       "Conflict resolution suffix is null.", false},
      {State::INITIALIZED, "suffix", [](SyncEngine& e) { e.setConflictResolutionSuffix(" (x)"); },
       nullptr, nullptr, true},
      {State::INITIALIZED, "minimum OFFLINE",
       [](SyncEngine& e) { e.setMinimumNetworkStateForSynchronizing(NetworkState::OFFLINE); }, IAE,
       "The minimumNetworkStateForSynchronizing must be NetworkState.MOBILE or "
       "NetworkState.WIFI.",
       false},
      {State::INITIALIZED, "minimum UNKNOWN",
       [](SyncEngine& e) { e.setMinimumNetworkStateForSynchronizing(NetworkState::UNKNOWN); }, IAE,
       "The minimumNetworkStateForSynchronizing must be NetworkState.MOBILE or "
       "NetworkState.WIFI.",
       false},
      {State::INITIALIZED, "isSynchronizing", [](SyncEngine& e) { e.setIsSynchronizing(true); },
       IOE, G3, false},
      {State::INITIALIZED, "directoryStatusSynchronized",
       [](SyncEngine& e) { Access::setDirectoryStatusSynchronized(e, true); }, IOE, G3, false},
      {State::INITIALIZED, "isStopping", [](SyncEngine& e) { e.setIsStopping(true); }, nullptr,
       nullptr, true},
      // Started: the user's settings are refused unless unchanged.
      {State::STARTED, "accessToken", [](SyncEngine& e) { e.setAccessToken("t"); }, IOE, G2, false},
      {State::STARTED, "accessToken unchanged",
       [](SyncEngine& e) { e.setAccessToken(std::nullopt); }, nullptr, nullptr, false},
      {State::STARTED, "userId", [](SyncEngine& e) { e.setUserId("u"); }, IOE, G2, false},
      {State::STARTED, "fileFilter", [](SyncEngine& e) { e.setFileFilter("*"); }, IOE, G2, false},
      {State::STARTED, "proxyHost", [](SyncEngine& e) { e.setProxyHost("p"); }, IOE, G2, false},
      {State::STARTED, "proxyPort", [](SyncEngine& e) { e.setProxyPort(1); }, IOE, G2, false},
      {State::STARTED, "proxyUsername", [](SyncEngine& e) { e.setProxyUsername("n"); }, IOE, G2,
       false},
      {State::STARTED, "proxyPassword", [](SyncEngine& e) { e.setProxyPassword("pw"); }, IOE, G2,
       false},
      {State::STARTED, "suffix", [](SyncEngine& e) { e.setConflictResolutionSuffix("x"); }, IOE, G2,
       false},
      {State::STARTED, "upload", [](SyncEngine& e) { e.setUploadBandwidthLimit(5); }, nullptr,
       nullptr, true},
      {State::STARTED, "minimum WIFI",
       [](SyncEngine& e) { e.setMinimumNetworkStateForSynchronizing(NetworkState::WIFI); }, nullptr,
       nullptr, true},
      {State::STARTED, "serverEndpoint", [](SyncEngine& e) { e.setServerEndpoint("other.test"); },
       nullptr, nullptr, true},
      {State::STARTED, "pollingFrequency", [](SyncEngine& e) { e.setPollingFrequency(600); },
       nullptr, nullptr, true},
      {State::STARTED, "isSynchronizing", [](SyncEngine& e) { e.setIsSynchronizing(true); },
       nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for each case, because an initialized engine refuses a second initialize and earlier
    // cases have changed settings.
    SetUp();
    if (c.state != State::FRESH) {
      initialize();
    }
    if (c.state == State::STARTED) {
      engine().setIsStarted(true);
    }
    // Initializing and starting announce changes of their own; without this, the cases that expect
    // none would fail.
    m_changes.clear();
    try {
      c.set(engine());
      // Reached when the setter returned normally, so it fails if the case named an error.
      EXPECT_EQ(c.kind, nullptr) << "no error";
    } catch (const rt::Error& e) {
      // ASSERT ends the whole test on an unexpected error, which also keeps the null `kind` out of
      // the string comparison below.
      ASSERT_NE(c.kind, nullptr) << e.message();
      EXPECT_STREQ(e.name(), c.kind);
      EXPECT_EQ(e.message(), c.message);
    }
    // Checked after errors too: a refused change must not be announced.
    EXPECT_EQ(!m_changes.empty(), c.announced);
  }
}

// A listener needs the real secret, but the event's text may end up in a log. The test checks both
// sides, with the proxy user name as the plain counterpart.
TEST_F(SyncEngineSettingsTest, SecretsReachListenersButNotThePrintedEvent) {
  initialize();
  engine().setAccessToken("SECRET-token");
  engine().setProxyPassword("SECRET-proxy");
  engine().setProxyUsername("user");
  ASSERT_EQ(m_changes.size(), 4u);  // after the one of "isInitialized"
  const struct {
    const char* property;
    const char* value;
    bool secret;
  } cases[] = {{"accessToken", "SECRET-token", true},
               {"proxyPassword", "SECRET-proxy", true},
               {"proxyUsername", "user", false}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].property);
    // Index 0 holds the change of "isInitialized", so case 0, the access token, is found at index
    // 1.
    const rt::PropertyUpdateEvent& change = *m_changes[i + 1];
    EXPECT_EQ(change.property(), cases[i].property);
    EXPECT_EQ(change.newValue().value(), rt::Value(cases[i].value));
    // One line for both kinds: the value must be missing from the text when it is secret and
    // present when it is not.
    EXPECT_EQ(change.toString().find(cases[i].value) != std::string::npos, !cases[i].secret);
    // A copy of the event has to hide the secret as well, or re-dispatching it would bring the
    // value into the printed text.
    EXPECT_EQ(change.clone()->toString(), change.toString());
  }
}

TEST_F(SyncEngineSettingsTest, StartedIsAnnouncedAfterItsEventAndJobRequest) {
  initialize();
  // Sets the flag so that the start has something to clear. The expected sequence holds no
  // "propertyChange:isStopping", which shows that it is cleared silently.
  engine().setIsStopping(true);
  take();
  engine().setIsStarted(true);
  EXPECT_FALSE(engine().isStopping());
  EXPECT_THAT(take(), ElementsAre("engineStarted", "call:synchronize", "propertyChange:isStarted"));
  // The same for a stop: the sequence differs only in the engine event, and synchronize is called
  // again.
  engine().setIsStopping(true);
  take();
  engine().setIsStarted(false);
  // The stop's flag clears without an announcement of its own.
  EXPECT_FALSE(engine().isStopping());
  EXPECT_THAT(take(), ElementsAre("engineStopped", "call:synchronize", "propertyChange:isStarted"));
}

// Two assignments of true give one announcement but two requests, because only the announcement
// depends on a change. Assigning false afterwards announces and asks for nothing.
TEST_F(SyncEngineSettingsTest, NeedsSynchronizingAsksForAJobEveryTimeItIsTrue) {
  initialize();
  take();
  m_changes.clear();
  engine().setNeedsSynchronizing(true);
  engine().setNeedsSynchronizing(true);
  EXPECT_THAT(take(), ElementsAre("propertyChange:needsSynchronizing", "call:synchronize",
                                  "call:synchronize"));
  ASSERT_EQ(m_changes.size(), 1u);
  EXPECT_EQ(m_changes[0]->oldValue(), rt::PropertyValue(false));
  EXPECT_EQ(m_changes[0]->newValue(), rt::PropertyValue(true));
  engine().setNeedsSynchronizing(false);
  EXPECT_THAT(take(), ElementsAre("propertyChange:needsSynchronizing"));
}

// In these cases a job is aborted when the minimum is WIFI and the network is anything else. With
// the minimum MOBILE even OFFLINE leads to synchronize, not to abort.
TEST_F(SyncEngineSettingsTest, NetworkChangesAbortOrAskForAJob) {
  struct Case {
    // References to the shared constants, since the engine tells states apart by address.
    const NetworkState& minimum;
    const NetworkState& state;
    const char* then;  // what a change of the state sets off after the availability re-check
  };
  const Case cases[] = {
      {NetworkState::MOBILE, NetworkState::OFFLINE, "call:synchronize"},
      {NetworkState::MOBILE, NetworkState::WIFI, "call:synchronize"},
      {NetworkState::MOBILE, NetworkState::MOBILE, "call:synchronize"},
      {NetworkState::WIFI, NetworkState::WIFI, "call:synchronize"},
      {NetworkState::WIFI, NetworkState::OFFLINE, "call:abort"},
      {NetworkState::WIFI, NetworkState::MOBILE, "call:abort"},
  };
  // The push facade is the engine's source of the network state: it reports the new state too.
  auto facade = std::make_shared<internal::FakePushFacade>();
  internal::setPushFacadeForTesting(facade);
  // Translates an engine state into the push library's constant by comparing addresses; a state
  // that matches none of the three becomes UNKNOWN.
  auto pushed = [](const NetworkState& state) {
    return &state == &NetworkState::WIFI      ? &push::PushNetworkState::WIFI
           : &state == &NetworkState::MOBILE  ? &push::PushNetworkState::MOBILE
           : &state == &NetworkState::OFFLINE ? &push::PushNetworkState::OFFLINE
                                              : &push::PushNetworkState::UNKNOWN;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum.toString() + " " + c.state.toString());
    SetUp();
    // The facade still holds the state of the previous case. Starting from UNKNOWN makes the state
    // under test a real change, as assigning the current state would set off nothing.
    facade->state = &push::PushNetworkState::UNKNOWN;
    initialize();
    engine().setMinimumNetworkStateForSynchronizing(c.minimum);
    // Drops what initialize and the new minimum recorded, so that only the network change is
    // compared.
    take();
    // Set before the engine's state, because the setter runs the availability check, and the
    // facade must not report the old state there.
    facade->state = pushed(c.state);
    engine().setNetworkState(c.state);
    EXPECT_THAT(take(),
                ElementsAre("call:checkPushAvailability", c.then, "propertyChange:networkState"));
    EXPECT_EQ(&engine().networkState(), &c.state);
  }
  // The minimum itself: WIFI on an unknown network ends the running job; back to MOBILE asks
  // for one. No availability re-check.
  internal::setPushFacadeForTesting(nullptr);
  SetUp();
  initialize();
  take();
  // The minimum starts as MOBILE, so both calls are real changes. The abort or the request comes
  // before the announcement, as the rule is applied inside the setter.
  engine().setMinimumNetworkStateForSynchronizing(NetworkState::WIFI);
  engine().setMinimumNetworkStateForSynchronizing(NetworkState::MOBILE);
  EXPECT_THAT(
      take(),
      ElementsAre("call:abort", "propertyChange:minimumNetworkStateForSynchronizing",
                  "call:synchronize", "propertyChange:minimumNetworkStateForSynchronizing"));
}

// The upload limit of 10 is set before a job runs and is only stored. The first download limit of
// 20 during the job hands on both, 10 and 20; the second is no change and causes no call.
TEST_F(SyncEngineSettingsTest, BandwidthLimitsReachOnlyARunningNativeJob) {
  start();
  engine().setUploadBandwidthLimit(10);
  EXPECT_TRUE(m_library->callsTo("setBandwidthLimit").empty());
  engine().setIsSynchronizing(true);
  engine().setDownloadBandwidthLimit(20);
  engine().setDownloadBandwidthLimit(20);
  const auto calls = m_library->callsTo("setBandwidthLimit");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].args.size(), 2u);
  EXPECT_EQ(calls[0].args[0].toNumber(), 10);
  EXPECT_EQ(calls[0].args[1].toNumber(), 20);

  // Without native extensions nothing is handed on.
  SetUp();
  // Has to come before start(), which initializes the engine; after that the switch can no longer
  // change.
  engine().setUseNativeExtensions(false);
  start();
  engine().setIsSynchronizing(true);
  engine().setUploadBandwidthLimit(30);
  // The one call is from the first half of the test: SetUp does not clear the library's log, so a
  // count of 1 means that nothing was added.
  EXPECT_EQ(m_library->callsTo("setBandwidthLimit").size(), 1u);
}

// The flag can change only on a started engine. Neither change leaves a "call:" entry, so settling
// the handles triggers none of the traced operations.
TEST_F(SyncEngineSettingsTest, DirectoryStatusSettlesHandlesWhenTrue) {
  start();
  take();
  Access::setDirectoryStatusSynchronized(engine(), true);
  Access::setDirectoryStatusSynchronized(engine(), false);
  EXPECT_THAT(take(), ElementsAre("propertyChange:directoryStatusSynchronized",
                                  "propertyChange:directoryStatusSynchronized"));
}

// Follows the date through memory and file. The extra "keep" entry shows that a write preserves
// what else the configuration holds.
TEST_F(SyncEngineSettingsTest, LastSuccessfulSyncLivesInTheConfiguration) {
  rt::File(root()).createDirectory();
  rt::writeFileSafely(rt::File(root() + "/config"),
                      R"({"keep":1,"lastSuccessfulSync":1700000000000})");
  EXPECT_EQ(engine().lastSuccessfulSync(), nullptr);  // no configuration loaded yet
  initialize();
  const auto loaded = engine().lastSuccessfulSync();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->time(), 1700000000000);
  // Compares pointers, not times: the second read must return the same object.
  EXPECT_EQ(engine().lastSuccessfulSync(), loaded);  // cached

  // Setting a date writes the file at once, so the new text can be read back directly.
  engine().setLastSuccessfulSync(std::make_shared<const rt::Date>(1800000000123));
  EXPECT_EQ(configText(), R"({"keep":1,"lastSuccessfulSync":1800000000123})");
  EXPECT_EQ(engine().lastSuccessfulSync()->time(), 1800000000123);

  // Null leaves the file alone; the next write carries the removal.
  engine().setLastSuccessfulSync(nullptr);
  EXPECT_EQ(engine().lastSuccessfulSync(), nullptr);
  EXPECT_EQ(configText(), R"({"keep":1,"lastSuccessfulSync":1800000000123})");

  // A failed write reaches the caller with the value stored in memory and no announcement.
  m_changes.clear();
  {
    rt::testing::SafeWriteFault diskFull(3);
    try {
      engine().setLastSuccessfulSync(std::make_shared<const rt::Date>(1900000000000));
      ADD_FAILURE();
    } catch (const rt::IoError& e) {
      EXPECT_STREQ(e.what(), "SyncEngine failed to write config.");
    }
  }
  EXPECT_TRUE(m_changes.empty());
  // The configuration in memory is changed before the write, so the new date is readable although
  // the file below still holds the former one.
  EXPECT_EQ(engine().lastSuccessfulSync()->time(), 1900000000000);
  EXPECT_EQ(configText(), R"({"keep":1,"lastSuccessfulSync":1800000000123})");
}

// Each value is stopped by one of the checks on reading: the text and null are no numbers, 1.5 is
// not whole, and 1e300 is finite and whole but beyond the range of a date.
TEST_F(SyncEngineSettingsTest, StoredSyncTimeThatIsNoDateReadsAsNull) {
  const char* stored[] = {R"("yesterday")", "1.5", "1e300", "null"};
  for (const char* value : stored) {
    SCOPED_TRACE(value);
    // A new engine for each value, as an initialized one would refuse to load the rewritten file.
    // The directory stays the same, so the configuration is overwritten each time.
    SetUp();
    rt::File(root()).createDirectory();
    rt::writeFileSafely(rt::File(root() + "/config"),
                        std::string(R"({"lastSuccessfulSync":)") + value + "}");
    initialize();
    EXPECT_EQ(engine().lastSuccessfulSync(), nullptr);
  }
}

// Covers a null root, a root that is a plain file, a success after both failures and a repeated
// call. The log then holds one line: the null argument is refused without an ERROR entry.
TEST_F(SyncEngineSettingsTest, InitializeChecksAndLeavesNothingBehindOnFailure) {
  try {
    engine().initialize(nullptr);
    ADD_FAILURE();
  } catch (const rt::InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "The rootSyncDirectory is null.");
  }
  rt::writeFileSafely(rt::File(m_dir.path() + "/plain"), "x");
  try {
    engine().initialize(std::make_shared<rt::File>(m_dir.path() + "/plain"));
    ADD_FAILURE();
  } catch (const rt::InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "The rootSyncDirectory is not a directory.");
  }
  EXPECT_FALSE(engine().isInitialized());
  // The root must not be kept after a failure, so asking for it throws as it does on an engine
  // that was never initialized.
  EXPECT_THROW(engine().rootSyncDirectory(), rt::InvalidOperationError);

  // The failure is logged at ERROR before it reaches the caller.
  EXPECT_THAT(errorLines(),
              ElementsAre("InvalidArgumentError: The rootSyncDirectory is not a directory."));

  take();
  // Succeeds on the same engine, which shows that the failed attempts left no state that blocks
  // it. It sends one change and none of the traced calls.
  initialize();
  EXPECT_THAT(take(), ElementsAre("propertyChange:isInitialized"));
  EXPECT_EQ(engine().filesDirectory()->nativePath(), root() + "/files");
  EXPECT_EQ(engine().tmpDirectory()->nativePath(), root() + "/tmp");
  EXPECT_EQ(engine().gsDataDirectory()->nativePath(), root() + "/files/_gsdata_");
  try {
    initialize();
    ADD_FAILURE();
  } catch (const rt::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "SyncEngine is already initialized.");
  }
}

TEST_F(SyncEngineSettingsTest, RootFileFailuresAreLoggedWithTheirCause) {
  rt::File(root()).createDirectory();
  // A lone brace is incomplete JSON, so parsing fails. The cause is logged first, then the IoError
  // that the caller receives.
  rt::writeFileSafely(rt::File(root() + "/config"), "{");
  EXPECT_THROW(initialize(), rt::IoError);
  const auto lines = errorLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("JsonError"));
  EXPECT_EQ(lines[1], "IoError: SyncEngine config is invalid.");
  EXPECT_FALSE(engine().isInitialized());
}

// Terminate puts the settings of the user back and announces each change. The expected order
// matters: the guarded setters refuse to work on an uninitialized engine, so "isInitialized" has
// to be the last to change.
TEST_F(SyncEngineSettingsTest, TerminateRestoresSettingsInOrder) {
  // These three are set before initialize and must survive terminate, as checked further down.
  engine().setDebug(true);
  engine().setPollingFrequency(90);
  engine().setUsePushNotifications(false);
  auto facade = std::make_shared<internal::FakePushFacade>();
  facade->state = &push::PushNetworkState::WIFI;
  internal::setPushFacadeForTesting(facade);
  initialize();
  SyncEngine& e = engine();
  e.setIsStarted(true);
  try {
    e.terminate();
    ADD_FAILURE();
  } catch (const rt::InvalidOperationError& err) {
    EXPECT_STREQ(err.what(), "SyncEngine is started.");
  }
  // Terminate is refused while started, and so are the guarded settings that follow.
  e.setIsStarted(false);

  // Each value from here on differs from its default, because a setting that already has its
  // default would not be announced on terminate and would be missing from the list.
  e.setNetworkState(NetworkState::WIFI);
  e.setMinimumNetworkStateForSynchronizing(NetworkState::WIFI);
  e.setConflictResolutionSuffix(" (copy)");
  e.setProxyPassword("pw");
  e.setProxyUsername("name");
  e.setProxyPort(3128);
  e.setProxyHost("proxy");
  e.setUploadBandwidthLimit(1);
  e.setDownloadBandwidthLimit(2);
  e.setFileFilter("*.psd");
  e.setUserId("user");
  e.setAccessToken("token");
  e.setNeedsSynchronizing(true);
  // Written to the configuration file as 5 milliseconds; the last check of the test relies on it
  // still being there.
  e.setLastSuccessfulSync(std::make_shared<const rt::Date>(5));

  m_changes.clear();
  e.terminate();
  std::vector<std::string> order;
  for (const auto& change : m_changes) {
    order.push_back(change->property());
  }
  EXPECT_THAT(order, ElementsAre("networkState", "minimumNetworkStateForSynchronizing",
                                 "conflictResolutionSuffix", "proxyPassword", "proxyUsername",
                                 "proxyPort", "proxyHost", "uploadBandwidthLimit",
                                 "downloadBandwidthLimit", "fileFilter", "userId", "accessToken",
                                 "needsSynchronizing", "lastSuccessfulSync", "isInitialized"));
  EXPECT_EQ(e.conflictResolutionSuffix(), SyncEngine::SYNC_CONFLICT_RESOLUTION_SUFFIX_DEFAULT);
  // Null although the file still holds 5: clearing the date removes it from memory without
  // writing.
  EXPECT_EQ(e.lastSuccessfulSync(), nullptr);
  EXPECT_THROW(e.rootSyncDirectory(), rt::InvalidOperationError);
  // The engine-wide switches stay.
  EXPECT_TRUE(e.debug());
  EXPECT_EQ(e.pollingFrequency(), 90);
  EXPECT_FALSE(e.usePushNotifications());

  m_changes.clear();
  try {
    e.terminate();
    ADD_FAILURE();
  } catch (const rt::InvalidOperationError& err) {
    EXPECT_STREQ(err.what(), "SyncEngine is not initialized.");
  }
  // A refused terminate must fail before it resets anything, so nothing is announced.
  EXPECT_TRUE(m_changes.empty());

  // The root stays as last written, and a new initialize reads it again.
  initialize();
  // The removal during terminate never reached the file, so the date written earlier comes back.
  EXPECT_EQ(e.lastSuccessfulSync()->time(), 5);
}

// The starting values the other tests build on, such as the minimum MOBILE and the polling
// frequency 0. That 0 lies below the accepted 60, so it cannot be restored through the setter once
// changed.
TEST_F(SyncEngineSettingsTest, DefaultsAndVersion) {
  SyncEngine& e = engine();
  EXPECT_TRUE(e.useNativeExtensions());
  EXPECT_FALSE(e.debug());
  EXPECT_TRUE(e.usePushNotifications());
  EXPECT_EQ(e.pollingFrequency(), 0);
  EXPECT_EQ(e.conflictResolutionSuffix(),
            " (Conflicted copy from %MANUFACTURER% %MODEL% on %YYYY%-%MM%-%DD%)");
  // Compares addresses, since the engine hands out the shared constants themselves.
  EXPECT_EQ(&e.minimumNetworkStateForSynchronizing(), &NetworkState::MOBILE);
  EXPECT_EQ(&e.networkState(), &NetworkState::UNKNOWN);
  // Called on the class, without an engine, and must give the same text before and after
  // initialization.
  EXPECT_EQ(SyncEngine::version(), "1.0.0.26956");
  initialize();
  EXPECT_EQ(SyncEngine::version(), "1.0.0.26956");
}

}  // namespace
}  // namespace dw::sync

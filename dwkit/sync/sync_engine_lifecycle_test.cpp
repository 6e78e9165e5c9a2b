#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_extension.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/files/safe_file_write.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/testing/scripted_push_extension.h"
#include "dwkit/standins/testing/scripted_sync_library.h"
#include "dwkit/sync/event_poller.h"
#include "dwkit/sync/testing/fake_push_facade.h"
#include "dwkit/sync/testing/sync_engine_test_access.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/testing/sync_extension_testing.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_engine_logger.h"
#include "dwkit/sync/sync_extension.h"

namespace dw::sync {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Access = internal::SyncEngineTestAccess;
using Answer = rt::testing::ScriptedHttpClient::Answer;
using PushState = push::PushNetworkState;

constexpr const char* TOKEN = "SECRET-token";
constexpr const char* PROXY_PASSWORD = "SECRET-proxy";
constexpr std::int64_t POLL_PERIOD_MS = 600000;

// One engine per test on the virtual loop, with the scripted sync library and, where a test asks
// for it, the fake push facade. Every engine event is recorded in one sequence:
// "propertyChange:<name>", "syncError:<code>:<message>", "pushError:<code>:<text>" or the type.
class SyncEngineLifecycleTest : public ::testing::Test {
 public:
  void SetUp() override {
    internal::resetSyncExtensionForTesting();
    internal::resetSyncEngineForTesting();
    for (const char* type :
         {"propertyChange", "engineStarted", "engineStopped", "syncError", "pushError"}) {
      engine().addEventListener(type, m_record);
    }
    engine().setDebug(true);
    engine().setServerEndpoint("sync.example.test");
  }
  void TearDown() override {
    internal::resetSyncEngineForTesting();
    internal::resetSyncExtensionForTesting();
    internal::setPushFacadeForTesting(nullptr);
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
  }

  SyncEngine& engine() { return SyncEngine::instance(); }
  // Each case of a table test starts on a root of its own (`++m_case`).
  std::string root() const { return m_dir.path() + "/root" + std::to_string(m_case); }
  void initialize() { engine().initialize(std::make_shared<rt::File>(root())); }
  // Initialised, with a user and token set: ready to start.
  void ready(const char* user = "u1") {
    initialize();
    engine().setAccessToken(TOKEN);
    engine().setUserId(user);
  }
  // Installs the fake facade; push is then offered.
  internal::FakePushFacade& usePushFacade() {
    m_facade = std::make_shared<internal::FakePushFacade>();
    internal::setPushFacadeForTesting(m_facade);
    return *m_facade;
  }
  // What the library's job handling would do at the end of a job.
  void endJob() {
    engine().setIsAborting(false);
    engine().setIsSynchronizing(false);
    if (engine().isStopping()) {
      engine().setIsStarted(false);
    }
  }
  std::vector<std::string> take() { return std::exchange(m_sequence, {}); }
  // For the next case of a table: a new engine on a root of its own, without native extensions,
  // whose poller's subscription will be accepted with `registrationAnswer`.
  void freshEngineOnThePoller(const char* registrationAnswer) {
    ++m_case;
    internal::resetSyncEngineForTesting();
    engine().setServerEndpoint("sync.example.test");
    engine().setUseNativeExtensions(false);
    http().enqueue(Answer::withStatus(201, registrationAnswer));
  }

  // The texts the sync logger sent to the library's log at `level`.
  std::vector<std::string> logLines(int level) const {
    std::vector<std::string> lines;
    for (const auto& call : m_library->callsTo("log")) {
      if (call.args.at(0).toNumber() == level) {
        lines.push_back(call.args.at(2).toString());
      }
    }
    return lines;
  }
  bool allLogLinesFreeOfSecrets() const {
    for (const auto& call : m_library->callsTo("log")) {
      const std::string text = call.args.at(2).toString();
      if (text.find("SECRET") != std::string::npos) {
        ADD_FAILURE() << text;
        return false;
      }
    }
    return true;
  }
  std::size_t startCalls() const { return m_library->callsTo("start").size(); }
  rt::Value config() const {
    rt::FileStream stream;
    stream.open(rt::File(root() + "/config"), rt::FileMode::READ);
    return rt::parseJson(stream.readBytes(stream.bytesAvailable()));
  }
  void writeFile(const std::string& relative, const std::string& text = "x") {
    const rt::File file(root() + "/" + relative);
    file.parent()->createDirectory();
    rt::writeFileSafely(file, text);
  }
  rt::testing::ScriptedHttpClient& http() { return m_rt.http(); }

  rt::testing::TestRuntime m_rt;
  std::shared_ptr<standins::ScriptedSyncLibrary> m_library =
      standins::ScriptedSyncLibrary::install(m_rt.extensions());
  std::shared_ptr<internal::FakePushFacade> m_facade;
  rt::testing::TempDir m_dir;
  int m_case = 0;
  std::vector<std::string> m_sequence;
  std::vector<rt::EventPtr> m_events;
  rt::ListenerHandle m_record = rt::makeListener([this](const rt::EventPtr& e) {
    m_events.push_back(e);
    if (auto change = std::dynamic_pointer_cast<const rt::PropertyUpdateEvent>(e)) {
      m_sequence.push_back("propertyChange:" + change->property());
    } else if (auto error = std::dynamic_pointer_cast<const SyncEngineErrorEvent>(e)) {
      m_sequence.push_back("syncError:" + std::to_string(error->code()) + ":" + error->message());
    } else if (auto push = std::dynamic_pointer_cast<const push::PushNotificationErrorEvent>(e)) {
      m_sequence.push_back("pushError:" + std::to_string(push->code()) + ":" + push->text());
    } else {
      m_sequence.push_back(e->type());
    }
  });
};

void expectError(const std::function<void()>& call, const char* kind, const char* message) {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const rt::Error& e) {
    EXPECT_STREQ(e.name(), kind);
    EXPECT_EQ(e.message(), message);
  }
}

// --- start -----------------------------------------------------------------------------------

TEST_F(SyncEngineLifecycleTest, StartChecksItsStateAndSettingsInOrder) {
  expectError([&] { engine().start(); }, "InvalidOperationError", "SyncEngine is not initialized.");
  initialize();
  expectError([&] { engine().start(); }, "InvalidOperationError", "Access token is not set.");
  engine().setAccessToken("");
  engine().setUserId("u1");
  expectError([&] { engine().start(); }, "InvalidOperationError", "Access token is not set.");
  engine().setAccessToken(TOKEN);
  engine().setUserId("");
  expectError([&] { engine().start(); }, "InvalidOperationError", "User id is not set.");
  engine().setUserId("u1");
  engine().start();
  expectError([&] { engine().start(); }, "InvalidOperationError", "SyncEngine is already started.");
}

TEST_F(SyncEngineLifecycleTest, StartSendsItsEventsInOrderAndHandsTheJobItsSettings) {
  ready();
  engine().setFileFilter("*.psd, *.png");
  engine().setUploadBandwidthLimit(7);
  engine().setDownloadBandwidthLimit(8);
  engine().setProxyHost("proxy.test");
  engine().setProxyPort(3128);
  engine().setProxyUsername("pu");
  engine().setProxyPassword(PROXY_PASSWORD);
  engine().setConflictResolutionSuffix(" (copy)");
  take();
  engine().start();
  EXPECT_THAT(take(), ElementsAre("propertyChange:needsSynchronizing", "engineStarted",
                                  "propertyChange:isSynchronizing",
                                  "propertyChange:needsSynchronizing", "propertyChange:isStarted"));
  EXPECT_TRUE(engine().isSynchronizing());
  EXPECT_FALSE(engine().needsSynchronizing());

  const auto calls = m_library->callsTo("start");
  ASSERT_EQ(calls.size(), 1u);
  std::vector<std::string> args;
  for (const rt::Value& v : calls[0].args) {
    args.push_back(v.isNull() ? "<null>" : v.toString());
  }
  const std::string canonicalRoot = engine().rootSyncDirectory()->nativePath();
  EXPECT_THAT(args, ElementsAre("dwsy://sync.example.test", canonicalRoot + "/tmp",
                                "file://" + canonicalRoot + "/files", canonicalRoot + "/cacert.pem",
                                TOKEN, "*.psd\n*.png", "7", "8", "proxy.test", "3128", "pu",
                                PROXY_PASSWORD, " (copy)"));
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG), Contains("Synchronize started (0)"));
  EXPECT_TRUE(allLogLinesFreeOfSecrets());
}

TEST_F(SyncEngineLifecycleTest, StartResetsTheTreeOnlyForAnotherUser) {
  struct Case {
    const char* stored;  // "userId" in the configuration, or null for none
    const char* user;
    bool reset;
  };
  const Case cases[] = {{"u1", "u1", false}, {"u1", "u2", true}, {nullptr, "u1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "<none>") + " -> " + c.user);
    ++m_case;
    SetUp();
    rt::File(root()).createDirectory();
    rt::Value stored = rt::Value::object();
    if (c.stored != nullptr) {
      stored.set("userId", c.stored);
    }
    stored.set("lastSuccessfulSync", 5.0);
    rt::writeFileSafely(rt::File(root() + "/config"), rt::toJson(stored));
    writeFile("files/a.psd");
    writeFile("files/dir/b.psd");
    writeFile("files/_gsdata_/state");
    writeFile("tmp/partial");
    ready(c.user);
    take();
    engine().start();

    const rt::Value written = config();
    EXPECT_EQ(written.find("userId")->asString(), c.user);
    EXPECT_EQ(rt::File(root() + "/files/_gsdata_").exists(), !c.reset);
    EXPECT_EQ(rt::File(root() + "/tmp/partial").exists(), !c.reset);
    EXPECT_TRUE(rt::File(root() + "/tmp").isDirectory());
    EXPECT_EQ(written.find("lastSuccessfulSync") == nullptr, c.reset);
    EXPECT_EQ(m_sequence.front() == "propertyChange:lastSuccessfulSync", c.reset);
    const rt::Value* status = written.find("fileStatus");
    if (c.reset) {
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->find("/a.psd")->asString(), "unsynchronized_upload");
      EXPECT_EQ(status->find("/dir/b.psd")->asString(), "unsynchronized_upload");
      EXPECT_EQ(status->find("/dir"), nullptr);
    } else {
      EXPECT_TRUE(status == nullptr || status->find("/a.psd") == nullptr);
    }
    TearDown();
  }
}

TEST_F(SyncEngineLifecycleTest, UserChangeThatCannotWriteItsConfigurationLeavesTheEngineStopped) {
  ready();
  rt::File(root() + "/config").deleteFile();
  rt::File(root() + "/config").createDirectory();  // a directory cannot be replaced by a file
  expectError([&] { engine().start(); }, "IoError", "SyncEngine failed to write config.");
  EXPECT_FALSE(engine().isStarted());
  EXPECT_EQ(startCalls(), 0u);
}

// --- network gating --------------------------------------------------------------------------

TEST_F(SyncEngineLifecycleTest, NetworkRuleTable) {
  struct Case {
    const NetworkState& minimum;
    const PushState& pushed;
    const NetworkState& state;
    bool allows;
    bool aborts;
  };
  const Case cases[] = {
      {NetworkState::MOBILE, PushState::UNKNOWN, NetworkState::UNKNOWN, true, false},
      {NetworkState::MOBILE, PushState::OFFLINE, NetworkState::OFFLINE, false, false},
      {NetworkState::MOBILE, PushState::WIFI, NetworkState::WIFI, true, false},
      {NetworkState::MOBILE, PushState::MOBILE, NetworkState::MOBILE, true, false},
      {NetworkState::WIFI, PushState::UNKNOWN, NetworkState::UNKNOWN, false, true},
      {NetworkState::WIFI, PushState::OFFLINE, NetworkState::OFFLINE, false, true},
      {NetworkState::WIFI, PushState::WIFI, NetworkState::WIFI, true, false},
      {NetworkState::WIFI, PushState::MOBILE, NetworkState::MOBILE, false, true},
  };
  internal::FakePushFacade& facade = usePushFacade();
  // A state the push client made itself from a text is none of its four: it reads as unknown.
  const PushState stray("wifi");
  initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum.toString() + " " + c.state.toString());
    engine().setMinimumNetworkStateForSynchronizing(c.minimum);
    facade.state = &c.pushed;
    m_rt.application().announceNetworkChange();
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(&engine().networkState(), &c.state);
    EXPECT_EQ(Access::networkStateAllowsSynchronizing(engine()), c.allows);
    EXPECT_EQ(Access::networkStateRequiresAborting(engine()), c.aborts);
  }
  facade.state = &stray;
  m_rt.application().announceNetworkChange();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(&engine().networkState(), &NetworkState::UNKNOWN);
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG),
              Contains("networkStateAllowsSynchronizing,minimumNetworkStateForSynchronizing,wifi,"
                       "networkState,mobile"));
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG),
              Contains("Network state change (before): isStarted=false isSynchronizing=false "
                       "networkState=wifi minimumNetworkStateForSynchronizing=wifi"));
}

TEST_F(SyncEngineLifecycleTest, WifiMinimumOnMobileStartsNoJobUntilWifiAndAbortsWhenItGoes) {
  internal::FakePushFacade& facade = usePushFacade();
  facade.state = &PushState::MOBILE;
  ready();
  engine().setMinimumNetworkStateForSynchronizing(NetworkState::WIFI);
  take();
  engine().start();
  EXPECT_THAT(take(), Contains("engineStarted"));
  EXPECT_EQ(startCalls(), 0u);
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG),
              Contains("Synchronize skipped: isStarted=true isStopping=false "
                       "isSynchronizing=false isAborting=false needsSynchronizing=true "
                       "networkStateAllowsSynchronizing=false"));

  // Wifi comes: availability is re-checked and the wanted job starts.
  facade.calls.clear();
  facade.state = &PushState::WIFI;
  m_rt.application().announceNetworkChange();
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(facade.calls, ElementsAre("checkAvailability"));
  EXPECT_EQ(startCalls(), 1u);
  EXPECT_TRUE(engine().isSynchronizing());

  // A notice that changes nothing sets nothing.
  take();
  facade.calls.clear();
  m_rt.application().announceNetworkChange();
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(take(), IsEmpty());
  EXPECT_THAT(facade.calls, IsEmpty());

  // Back to mobile: the running job is told to stop, no re-check, and no new job follows.
  m_library->clearCalls();
  facade.state = &PushState::MOBILE;
  m_rt.application().announceNetworkChange();
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(facade.calls, IsEmpty());
  EXPECT_EQ(m_library->callsTo("stop").size(), 1u);
  EXPECT_TRUE(engine().isAborting());
  endJob();
  engine().setNeedsSynchronizing(true);
  EXPECT_EQ(startCalls(), 0u);
  EXPECT_FALSE(engine().isSynchronizing());
}

TEST_F(SyncEngineLifecycleTest, MobileMinimumKeepsTheJobWhenOffline) {
  internal::FakePushFacade& facade = usePushFacade();
  facade.state = &PushState::MOBILE;
  ready();
  engine().start();
  ASSERT_TRUE(engine().isSynchronizing());
  facade.calls.clear();
  facade.state = &PushState::OFFLINE;
  m_rt.application().announceNetworkChange();
  m_rt.loop().runUntilIdle();
  EXPECT_TRUE(m_library->callsTo("stop").empty());
  EXPECT_THAT(facade.calls, IsEmpty());
  facade.state = &PushState::MOBILE;
  m_rt.application().announceNetworkChange();
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(facade.calls, ElementsAre("checkAvailability"));
  EXPECT_EQ(startCalls(), 1u);  // one job runs already
}

TEST_F(SyncEngineLifecycleTest, WithoutAFacadeTheStateStaysUnknown) {
  ready();
  engine().setMinimumNetworkStateForSynchronizing(NetworkState::WIFI);
  engine().start();
  EXPECT_EQ(startCalls(), 0u);
  engine().stop();
  engine().setMinimumNetworkStateForSynchronizing(NetworkState::MOBILE);
  engine().start();
  EXPECT_EQ(startCalls(), 1u);
  EXPECT_EQ(&engine().networkState(), &NetworkState::UNKNOWN);
  engine().setMinimumNetworkStateForSynchronizing(NetworkState::WIFI);
  EXPECT_EQ(m_library->callsTo("stop").size(), 1u);
}

// --- stop, abort, fail -----------------------------------------------------------------------

TEST_F(SyncEngineLifecycleTest, StopWhileIdleIsImmediateAndWhileAJobRunsWaitsForItsEnd) {
  internal::FakePushFacade& facade = usePushFacade();
  facade.state = &PushState::OFFLINE;
  expectError([&] { engine().stop(); }, "InvalidOperationError", "SyncEngine is not initialized.");
  ready();
  engine().stop();  // not started: nothing
  engine().start();
  ASSERT_FALSE(engine().isSynchronizing());
  take();
  engine().stop();
  EXPECT_THAT(take(), ElementsAre("propertyChange:isStopping", "engineStopped",
                                  "propertyChange:isStarted"));
  EXPECT_FALSE(engine().isStopping());

  facade.state = &PushState::WIFI;
  engine().start();
  ASSERT_TRUE(engine().isSynchronizing());
  engine().stop();
  EXPECT_TRUE(engine().isStopping());
  EXPECT_TRUE(engine().isAborting());
  EXPECT_TRUE(engine().isStarted());
  EXPECT_EQ(m_library->callsTo("stop").size(), 1u);
  engine().stop();  // an abort is under way: no second native stop
  EXPECT_EQ(m_library->callsTo("stop").size(), 1u);
  take();
  endJob();
  EXPECT_THAT(take(), Contains("engineStopped"));
  EXPECT_FALSE(engine().isStarted());
}

TEST_F(SyncEngineLifecycleTest, RefusedNativeStartOrStopSendsSyncError) {
  struct Case {
    const char* text;
    std::string startError;
    std::string stopError;
  };
  const Case cases[] = {
      {"HTTP code 401 from server", "syncError:105:HTTP code 401 from server",
       "syncError:105:HTTP code 401 from server"},
      {"job directory missing", "syncError:10:Failure to start sync native extension.",
       "syncError:10:Failure to stop sync native extension."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ++m_case;
    SetUp();
    m_library->clearCalls();
    m_library->answer("getReturnCodeText", rt::Value(c.text));
    m_library->answer("start", rt::Value(SyncExtension::RET_ERR_JOB_DIR));
    ready();
    take();
    engine().start();
    EXPECT_THAT(take(), Contains(c.startError));
    EXPECT_FALSE(engine().isSynchronizing());
    EXPECT_TRUE(engine().needsSynchronizing());
    EXPECT_THAT(logLines(SyncEngineLogger::ERROR),
                Contains(std::string("Failure to start sync native extension: ") + c.text));

    // The next trigger tries again; this time the library takes the job but refuses to stop it.
    m_library->answer("start", rt::Value(SyncExtension::RET_OK));
    m_library->answer("stop", rt::Value(SyncExtension::RET_ERR_JOB_UNABLETOSTOP));
    engine().setNeedsSynchronizing(true);
    EXPECT_EQ(startCalls(), 2u);
    ASSERT_TRUE(engine().isSynchronizing());
    take();
    engine().stop();
    EXPECT_THAT(take(), Contains(c.stopError));
    EXPECT_FALSE(engine().isAborting());
    EXPECT_TRUE(engine().isStopping());
    EXPECT_TRUE(engine().isStarted());
    EXPECT_THAT(logLines(SyncEngineLogger::ERROR),
                Contains(std::string("Failure to stop sync native extension: ") + c.text));

    // The job ends on its own; a second stop then completes at once.
    engine().setIsSynchronizing(false);
    engine().stop();
    EXPECT_FALSE(engine().isStarted());
    TearDown();
  }
}

TEST_F(SyncEngineLifecycleTest, FailHoldsItsFlagOnlyWhileAnAbortIsUnderWay) {
  ready();
  engine().start();
  ASSERT_TRUE(engine().isSynchronizing());
  Access::fail(engine());
  EXPECT_TRUE(engine().isFailing());
  EXPECT_TRUE(engine().isAborting());
  endJob();
  engine().setIsFailing(false);
  m_library->answer("stop", rt::Value(SyncExtension::RET_ERR_JOB_UNABLETOSTOP));
  engine().setNeedsSynchronizing(true);
  ASSERT_TRUE(engine().isSynchronizing());
  Access::fail(engine());
  EXPECT_FALSE(engine().isFailing());
}

TEST_F(SyncEngineLifecycleTest, WithoutNativeExtensionsAJobIsOnlyAFlag) {
  engine().setUseNativeExtensions(false);
  http().enqueue(Answer::withStatus(201, "{\"registration_id\":\"r1\"}"));
  ready();
  engine().start();
  EXPECT_TRUE(engine().isSynchronizing());
  EXPECT_EQ(startCalls(), 0u);
  engine().stop();
  EXPECT_FALSE(engine().isStarted());
  EXPECT_FALSE(engine().isSynchronizing());
  EXPECT_TRUE(m_library->callsTo("stop").empty());
}

TEST_F(SyncEngineLifecycleTest, SuffixPlaceholdersOfTheDeviceAreFilledInWherePresent) {
  m_library->answer("getDeviceManufacturer", rt::Value("Acme"));
  m_library->answer("getDeviceModel", rt::Value("X1"));
  ready();
  engine().setConflictResolutionSuffix(
      " %MANUFACTURER%-%MODEL% %MANUFACTURER% %MODEL%%MODEL% on %YYYY%-%MM%-%DD%");
  engine().start();
  const auto calls = m_library->callsTo("start");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args.back().toString(), " Acme-X1 Acme X1X1 on %YYYY%-%MM%-%DD%");
}

// --- initialize and terminate ----------------------------------------------------------------

TEST_F(SyncEngineLifecycleTest, TerminateRefusesWhileStartedAndTwice) {
  ready();
  engine().start();
  expectError([&] { engine().terminate(); }, "InvalidOperationError", "SyncEngine is started.");
  engine().stop();
  endJob();
  engine().terminate();
  EXPECT_FALSE(engine().isInitialized());
  expectError([&] { engine().terminate(); }, "InvalidOperationError",
              "SyncEngine is not initialized.");
}

TEST_F(SyncEngineLifecycleTest, TerminateRemovesEveryListener) {
  internal::FakePushFacade& facade = usePushFacade();
  std::vector<std::string> handled;
  Access::traceStubs(engine(), [&](std::string_view op) {
    if (op == "syncExtensionStatusHandler")
      handled.push_back(std::string(op));
  });
  initialize();
  EXPECT_THAT(facade.calls, ElementsAre("setDebug:true"));
  for (const char* type : {"pushNotified", "pushAvailable", "pushNotAvailable",
                           "networkNotAvailable", "pushError", "status"}) {
    EXPECT_TRUE(facade.hasEventListener(type)) << type;
  }
  m_library->emitJobStarted();
  facade.state = &PushState::WIFI;
  m_rt.application().announceNetworkChange();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(handled.size(), 1u);
  EXPECT_EQ(&engine().networkState(), &NetworkState::WIFI);

  engine().terminate();
  for (const char* type : {"pushNotified", "pushAvailable", "pushNotAvailable",
                           "networkNotAvailable", "pushError", "status"}) {
    EXPECT_FALSE(facade.hasEventListener(type)) << type;
  }
  EXPECT_FALSE(m_rt.application().hasEventListener(rt::Application::NETWORK_CHANGE));
  m_library->emitJobStarted();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(handled.size(), 1u);
  // The network state read from the facade is not read again once unhooked.
  EXPECT_EQ(&engine().networkState(), &NetworkState::UNKNOWN);
}

TEST_F(SyncEngineLifecycleTest, TerminateStopsThePoller) {
  engine().setUseNativeExtensions(false);
  http().enqueue(Answer::withStatus(201, "{\"registration_id\":\"r1\"}"));
  ready();
  engine().start();
  m_rt.loop().runUntilIdle();
  ASSERT_NE(Access::eventPoller(engine()), nullptr);
  EXPECT_TRUE(Access::eventPoller(engine())->isRegistered());
  m_rt.loop().advance(POLL_PERIOD_MS);
  const std::size_t requests = http().requests().size();
  EXPECT_EQ(requests, 2u);  // the subscription and one poll
  http().respond(Answer::ok("{}"));
  engine().stop();
  engine().terminate();
  EXPECT_EQ(Access::eventPoller(engine()), nullptr);
  m_rt.loop().advance(3 * POLL_PERIOD_MS);
  EXPECT_EQ(http().requests().size(), requests);
}

TEST_F(SyncEngineLifecycleTest, ANewUserOrTokenGetsAFreshPollerAndRegistration) {
  // The header of a request, and the query of a poll.
  const auto bearer = [](const rt::testing::ScriptedHttpClient::Recorded& r) {
    for (const auto& [name, value] : r.request.headers) {
      if (name == "Authorization") {
        return value;
      }
    }
    return std::string();
  };
  struct Case {
    const char* name;
    const char* user;
    const char* token;
    bool fresh;
  };
  const std::vector<Case> cases = {
      {"same user and token", "u1", "token-1", false},
      {"another token", "u1", "token-2", true},
      {"another user", "u2", "token-1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshEngineOnThePoller("{\"registration_id\":\"r1\"}");
    initialize();
    engine().setAccessToken("token-1");
    engine().setUserId("u1");
    engine().start();
    m_rt.loop().runUntilIdle();
    http().enqueue(Answer::ok("{\"uid\":\"n1\"}"));
    m_rt.loop().advance(POLL_PERIOD_MS);
    m_rt.loop().runUntilIdle();
    engine().stop();
    engine().setAccessToken(c.token);
    engine().setUserId(c.user);
    // The poller polls on while the engine is stopped, but never with credentials let go of.
    const std::size_t whileStopped = http().requests().size();
    if (!c.fresh) {
      http().enqueue(Answer::ok("{}"));
    }
    m_rt.loop().advance(POLL_PERIOD_MS);
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(http().requests().size(), whileStopped + (c.fresh ? 0 : 1));
    const std::size_t before = http().requests().size();
    if (c.fresh) {
      http().enqueue(Answer::withStatus(201, "{\"registration_id\":\"r2\"}"));
    }
    engine().start();
    m_rt.loop().runUntilIdle();
    http().enqueue(Answer::ok("{}"));
    m_rt.loop().advance(POLL_PERIOD_MS);
    m_rt.loop().runUntilIdle();

    const auto& requests = http().requests();
    ASSERT_GT(requests.size(), before);
    const std::vector<rt::testing::ScriptedHttpClient::Recorded> after(
        requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
    for (const auto& r : after) {
      EXPECT_EQ(bearer(r), std::string("Bearer ") + c.token) << r.fullUrl;
    }
    const auto& poll = after.back();
    EXPECT_EQ(poll.request.method, "GET");
    if (c.fresh) {
      // Subscribed again under the new credentials; the old registration is never polled.
      EXPECT_EQ(after.front().request.method, "POST");
      EXPECT_THAT(poll.fullUrl, HasSubstr("registration_id=r2"));
      EXPECT_THAT(poll.fullUrl, Not(HasSubstr("last_notification")));
    } else {
      EXPECT_THAT(poll.fullUrl, HasSubstr("registration_id=r1"));
      EXPECT_THAT(poll.fullUrl, HasSubstr("last_notification=n1"));
    }
    engine().stop();
    engine().terminate();
  }
}

TEST_F(SyncEngineLifecycleTest, AJobNeedsAServerEndpoint) {
  engine().setServerEndpoint(std::nullopt);
  ready();
  expectError([&] { engine().start(); }, "GeneralError",
              "The server endpoint is unset for polling the Orvell Driftwell.");
  EXPECT_FALSE(engine().isStarted());
  EXPECT_FALSE(config().find("userId"));  // refused before the user change

  // Gone while started: the next job is refused as the library would refuse it, and stays
  // wanted.
  engine().setServerEndpoint("sync.example.test");
  engine().start();
  m_library->emitJobFinished();
  m_rt.loop().runUntilIdle();
  ASSERT_FALSE(engine().isSynchronizing());
  const std::size_t starts = startCalls();
  engine().setServerEndpoint(std::string());
  take();
  engine().setNeedsSynchronizing(true);
  EXPECT_EQ(startCalls(), starts);
  EXPECT_THAT(take(), Contains("syncError:10:The server endpoint is unset for polling the Orvell "
                               "Driftwell."));
  EXPECT_TRUE(engine().needsSynchronizing());
  EXPECT_FALSE(engine().isSynchronizing());
}

TEST_F(SyncEngineLifecycleTest, TheLastStartedAnnouncementMatchesTheEngine) {
  struct Case {
    const char* name;
    const char* event;  // the engine event whose listener turns the engine round
    bool startFirst;
  };
  const std::vector<Case> cases = {
      {"start inside engineStopped", "engineStopped", true},
      {"stop inside engineStarted", "engineStarted", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshEngineOnThePoller("{}");
    ready();
    if (c.startFirst) {
      engine().start();
    }
    std::vector<bool> announced;
    auto record = rt::makeListener([&](const rt::EventPtr& e) {
      const auto& change = static_cast<const rt::PropertyUpdateEvent&>(*e);
      if (change.property() == "isStarted") {
        announced.push_back(change.newValue().value().toBool());
      }
    });
    engine().addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, record);
    bool once = false;
    auto turn = rt::makeListener([&](const rt::EventPtr&) {
      if (!std::exchange(once, true)) {
        c.startFirst ? engine().start() : engine().stop();
      }
    });
    engine().addEventListener(c.event, turn);
    c.startFirst ? engine().stop() : engine().start();
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back(), engine().isStarted());
    EXPECT_EQ(engine().isStarted(), c.startFirst);
    engine().removeEventListener(c.event, turn);
    engine().stop();
    engine().terminate();
  }
}

TEST_F(SyncEngineLifecycleTest, InitializeFailsCleanlyWhenTheLibraryRefuses) {
  m_library->answer("initialize", rt::Value(SyncExtension::RET_ERR_INITLIB));
  usePushFacade();
  expectError([&] { initialize(); }, "IoError", "Failure to initialize sync native extension.");
  EXPECT_FALSE(engine().isInitialized());
  EXPECT_THAT(logLines(SyncEngineLogger::ERROR),
              Contains(HasSubstr("Failure to initialize sync native extension.")));
  EXPECT_FALSE(m_facade->hasEventListener("pushNotified"));
  EXPECT_FALSE(m_rt.application().hasEventListener(rt::Application::NETWORK_CHANGE));
  m_library->answer("initialize", rt::Value(SyncExtension::RET_OK));
  initialize();
  EXPECT_TRUE(engine().isInitialized());
}

TEST(SyncEngineMissingLibraryTest, InitializeFailsAndCanBeRetried) {
  rt::testing::TestRuntime rt;
  rt::testing::TempDir dir;
  internal::resetSyncExtensionForTesting();
  internal::resetSyncEngineForTesting();
  SyncEngine& engine = SyncEngine::instance();
  try {
    engine.initialize(std::make_shared<rt::File>(dir.path() + "/a"));
    ADD_FAILURE();
  } catch (const rt::IoError& e) {
    EXPECT_STREQ(e.what(), "Failure to load sync native extension.");
  }
  EXPECT_FALSE(engine.isInitialized());
  EXPECT_THAT(rt.debugLines(), Contains(HasSubstr("Failure to load sync native extension.")));

  // With the library in place the same root, or another, works.
  standins::ScriptedSyncLibrary::install(rt.extensions());
  internal::resetSyncExtensionForTesting();
  engine.initialize(std::make_shared<rt::File>(dir.path() + "/a"));
  EXPECT_TRUE(engine.isInitialized());
  engine.terminate();
  engine.initialize(std::make_shared<rt::File>(dir.path() + "/b"));
  EXPECT_TRUE(engine.isInitialized());
  internal::resetSyncEngineForTesting();
  internal::resetSyncExtensionForTesting();
}

// --- change notices --------------------------------------------------------------------------

TEST_F(SyncEngineLifecycleTest, StartRegistersWithTheFacadeAndPushNoticesStartJobs) {
  internal::FakePushFacade& facade = usePushFacade();
  ready();
  facade.calls.clear();
  engine().start();
  EXPECT_THAT(facade.calls,
              ElementsAre("setServerEndpoint:sync.example.test", "setAccessToken:<set>",
                          "setUserId:u1", "setPushAvailabilityInterval:0", "registerNotifier"));
  EXPECT_EQ(facade.accessToken, TOKEN);
  EXPECT_EQ(Access::eventPoller(engine()), nullptr);
  EXPECT_TRUE(http().requests().empty());
  endJob();

  facade.dispatchEvent(std::make_shared<push::PushNotificationEvent>("pushNotified"));
  EXPECT_EQ(startCalls(), 2u);
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG),
              Contains("Push notification event triggered from the cloud"));
  endJob();

  // Switched off, push notices are ignored.
  engine().setUsePushNotifications(false);
  facade.dispatchEvent(std::make_shared<push::PushNotificationEvent>("pushNotified"));
  EXPECT_EQ(startCalls(), 2u);
  EXPECT_FALSE(engine().needsSynchronizing());

  // After stop too.
  engine().setUsePushNotifications(true);
  engine().stop();
  facade.dispatchEvent(std::make_shared<push::PushNotificationEvent>("pushNotified"));
  EXPECT_FALSE(engine().needsSynchronizing());
  EXPECT_TRUE(allLogLinesFreeOfSecrets());
}

TEST_F(SyncEngineLifecycleTest, PushErrorsFallBackAreIgnoredOrAreSentOn) {
  struct Case {
    std::int32_t code;
    bool sentOn;
    bool polls;
  };
  const Case cases[] = {{0, false, true},   {5, false, true},  {7, false, true},
                        {9, false, true},   {20, false, true}, {1, false, false},
                        {21, false, false}, {-1, true, false}, {4, true, false},
                        {6, true, false},   {8, true, false},  {42, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ++m_case;
    SetUp();
    internal::FakePushFacade& facade = usePushFacade();
    ready();
    engine().start();
    take();
    m_events.clear();
    const std::size_t requests = http().requests().size();
    http().enqueue(Answer::withStatus(201, "{\"registration_id\":\"r1\"}"));
    auto error = std::make_shared<push::PushNotificationErrorEvent>("pushError", false, false,
                                                                    c.code, "went wrong");
    facade.dispatchEvent(error);
    if (c.sentOn) {
      EXPECT_THAT(take(), ElementsAre("pushError:" + std::to_string(c.code) + ":went wrong"));
      ASSERT_EQ(m_events.size(), 1u);
      EXPECT_EQ(m_events[0]->target(), &engine());
    } else {
      EXPECT_THAT(take(), IsEmpty());
    }
    EXPECT_EQ(Access::eventPoller(engine()) != nullptr, c.polls);
    EXPECT_EQ(http().requests().size() - requests, c.polls ? 1u : 0u);
    if (c.polls) {
      EXPECT_THAT(logLines(SyncEngineLogger::ERROR),
                  Contains("Push notification Error: went wrong"));
    }
    // With push switched off every push error is ignored.
    engine().setUsePushNotifications(false);
    take();
    facade.dispatchEvent(error);
    EXPECT_THAT(take(), IsEmpty());
    TearDown();
  }
}

TEST_F(SyncEngineLifecycleTest, AvailabilityEventsMoveBetweenPushAndThePoller) {
  internal::FakePushFacade& facade = usePushFacade();
  ready();
  engine().start();
  endJob();

  // Push is not available: the poller subscribes, then polls once a period.
  http().enqueue(Answer::withStatus(201, "{\"registration_id\":\"r1\"}"));
  facade.dispatchEvent(
      std::make_shared<push::PushNotificationAvailabilityEvent>("pushNotAvailable"));
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG), Contains("Push notifications are NOT available!"));
  ASSERT_NE(Access::eventPoller(engine()), nullptr);
  EXPECT_TRUE(Access::eventPoller(engine())->isRegistered());
  http().enqueue(Answer::ok("{\"uid\":\"n1\"}"));
  m_rt.loop().advance(POLL_PERIOD_MS);
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(http().requests().size(), 2u);
  EXPECT_EQ(startCalls(), 2u) << "the poller's notice starts a job";
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG),
              Contains("Polling event triggered from the cloud"));
  endJob();

  // Push is back: polling stops, the poller stays registered.
  facade.dispatchEvent(std::make_shared<push::PushNotificationAvailabilityEvent>("pushAvailable"));
  m_rt.loop().advance(3 * POLL_PERIOD_MS);
  EXPECT_EQ(http().requests().size(), 2u);
  EXPECT_TRUE(Access::eventPoller(engine())->isRegistered());

  // With push switched off any availability event sends the engine to its poller.
  engine().setUsePushNotifications(false);
  facade.dispatchEvent(
      std::make_shared<push::PushNotificationAvailabilityEvent>("networkNotAvailable"));
  http().enqueue(Answer::ok("{}"));
  m_rt.loop().advance(POLL_PERIOD_MS);
  EXPECT_EQ(http().requests().size(), 3u);

  // With push on, "networkNotAvailable" only stops polling.
  engine().setUsePushNotifications(true);
  facade.dispatchEvent(
      std::make_shared<push::PushNotificationAvailabilityEvent>("networkNotAvailable"));
  m_rt.loop().advance(3 * POLL_PERIOD_MS);
  EXPECT_EQ(http().requests().size(), 3u);
}

TEST_F(SyncEngineLifecycleTest, PollerNoticesCountOnlyWhileStarted) {
  engine().setUseNativeExtensions(false);
  engine().setUsePushNotifications(false);
  http().enqueue(Answer::withStatus(201, "{\"registration_id\":\"r1\"}"));
  ready();
  engine().start();
  m_rt.loop().runUntilIdle();
  engine().stop();
  EXPECT_FALSE(engine().needsSynchronizing());
  // The poller keeps running after stop; its notices are then ignored.
  http().enqueue(Answer::ok("{\"uid\":\"n1\"}"));
  m_rt.loop().advance(POLL_PERIOD_MS);
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(Access::eventPoller(engine())->lastNotification(), "n1");
  EXPECT_FALSE(engine().needsSynchronizing());

  // Started again (a job runs at once), a notice asks for the next job; push plays no part.
  engine().start();
  ASSERT_FALSE(engine().needsSynchronizing());
  http().enqueue(Answer::ok("{\"uid\":\"n2\"}"));
  m_rt.loop().advance(POLL_PERIOD_MS);
  m_rt.loop().runUntilIdle();
  EXPECT_TRUE(engine().needsSynchronizing());
}

TEST_F(SyncEngineLifecycleTest, FacadeStatusNoticesAreLoggedWhilePushIsUsed) {
  internal::FakePushFacade& facade = usePushFacade();
  initialize();
  facade.dispatchEvent(
      std::make_shared<rt::StatusReportEvent>("status", false, false, "", "Subscribed"));
  engine().setUsePushNotifications(false);
  facade.dispatchEvent(
      std::make_shared<rt::StatusReportEvent>("status", false, false, "", "Ignored"));
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG), Contains("Subscribed"));
  EXPECT_THAT(logLines(SyncEngineLogger::DEBUG), Not(Contains("Ignored")));
}

TEST_F(SyncEngineLifecycleTest, AHandlerErrorIsLoggedAndDoesNotReachTheLoop) {
  // The endpoint gone after the start: the poller's registration throws inside the
  // availability handler.
  internal::FakePushFacade& facade = usePushFacade();
  ready();
  engine().start();
  engine().setServerEndpoint(std::nullopt);
  EXPECT_NO_THROW(facade.dispatchEvent(
      std::make_shared<push::PushNotificationAvailabilityEvent>("pushNotAvailable")));
  EXPECT_THAT(logLines(SyncEngineLogger::ERROR),
              Contains(HasSubstr("The server endpoint is unset for polling")));
}

}  // namespace
}  // namespace dw::sync

namespace dw::sync {
namespace {

// The engine with the push client's own facade over the scripted native push extension.
class SyncEnginePushClientTest : public SyncEngineLifecycleTest {
 public:
  void SetUp() override {
    push::internal::resetPushNotificationExtensionForTesting();
    m_rt.device().setManufacturer("Android Linux");
    SyncEngineLifecycleTest::SetUp();
  }
  void TearDown() override {
    SyncEngineLifecycleTest::TearDown();
    push::internal::resetPushNotificationExtensionForTesting();
  }
  push::PushNotificationExtension& facade() { return push::PushNotificationExtension::instance(); }

  std::shared_ptr<standins::ScriptedPushExtension> m_push =
      standins::ScriptedPushExtension::install(m_rt.extensions());
};

TEST_F(SyncEnginePushClientTest, PushNoticesAndNetworkStateComeFromTheFacade) {
  m_push->setNetworkState(2);  // mobile
  ready();
  EXPECT_TRUE(facade().debug());
  engine().start();
  EXPECT_EQ(facade().serverEndpoint(), "sync.example.test");
  EXPECT_EQ(facade().accessToken(), TOKEN);
  EXPECT_EQ(facade().userId(), "u1");
  EXPECT_EQ(m_push->callsTo("register").size(), 1u);
  EXPECT_EQ(&engine().networkState(), &NetworkState::MOBILE);
  EXPECT_EQ(startCalls(), 1u);
  EXPECT_EQ(Access::eventPoller(engine()), nullptr);
  endJob();

  m_push->emitNotified();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(startCalls(), 2u);
  endJob();

  // Push goes away: the engine polls for itself.
  m_push->emitPushNotAvailable();
  m_rt.loop().runUntilIdle();
  ASSERT_NE(Access::eventPoller(engine()), nullptr);

  engine().stop();
  engine().terminate();
  EXPECT_FALSE(facade().hasEventListener(push::PushNotificationEvent::NOTIFIED));
  EXPECT_FALSE(facade().hasEventListener(push::PushNotificationErrorEvent::ERROR));
}

}  // namespace
}  // namespace dw::sync

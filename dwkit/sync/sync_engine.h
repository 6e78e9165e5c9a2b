// The process-wide sync engine: the one object through which the app keeps its project folder in
// two-way sync with the cloud. The app reaches it only through `instance()`, sets its switches,
// initialises it with a root sync directory, sets the user's settings, then starts, stops and
// terminates it, and listens to its engine and file events.
//
// clang-format off
//   dw::sync::SyncEngine& engine = dw::sync::SyncEngine::instance();
//   engine.setDebug(true);
//   engine.initialize(std::make_shared<dw::rt::File>("/data/sync"));
//   engine.setAccessToken(token);
//   engine.setUserId(userId);
//   engine.start();
//   ...
//   engine.stop();        // at once when idle, else when the running job ends
//   engine.terminate();
// clang-format on
//
// Every setting and state property is observable: a setter given the value the property already
// has does nothing at all (no checks, no effects); otherwise its checks run in order (throwing
// to the caller and leaving the value as it was), the value is stored, its effects run, and a
// PropertyUpdateEvent "propertyChange" with the old and new values follows if anyone listens.
// Effects and events reach listeners before the setter returns, so a listener may call back in.
// Single-threaded: use from the loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/events/event_base.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/loop/date.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/loop/weak_registry.h"
#include "dwkit/runtime/text/value.h"
#include "dwkit/sync/sync_file.h"
#include "dwkit/sync/utils/network_state.h"

namespace dw::sync {

class EventPoller;
class SyncEngine;
class SyncFileEvent;

namespace internal {
class SyncRoot;
void resetSyncEngineForTesting();
struct SyncEngineTestAccess;
class JobEventHandler;
class SyncRoot;
class FileStatusStore;
}  // namespace internal

// The token that only `SyncEngine::instance()` can make: constructing the engine without it
// fails, so nobody makes a second engine by mistake.
class SyncEngineSingletonEnforcer final {
 private:
  SyncEngineSingletonEnforcer() = default;
  friend class SyncEngine;
};

class SyncEngine : public rt::EventSender, public std::enable_shared_from_this<SyncEngine> {
 public:
  using Text = std::optional<std::string>;  // a text that may be null
  using DatePtr = std::shared_ptr<const rt::Date>;

  // The suffix the library adds to the copy it makes of a file in conflict; `terminate` restores
  // it. Begins with a blank.
  static constexpr std::string_view SYNC_CONFLICT_RESOLUTION_SUFFIX_DEFAULT =
      " (Conflicted copy from %MANUFACTURER% %MODEL% on %YYYY%-%MM%-%DD%)";

  // The singleton, made on first access. Owned by the class; lives until the end of the process
  // (tests reset it). Constructing it never logs and never calls back.
  static SyncEngine& instance();

  // Throws InvalidOperationError "Invalid singleton access. Please use instance method." when
  // `enforcer` is null. Use `instance()` instead.
  explicit SyncEngine(const SyncEngineSingletonEnforcer* enforcer);
  ~SyncEngine() override;

  // --- lifecycle ----------------------------------------------------------------------------

  // Makes the engine ready to start on the root sync directory `root` (shared with the caller):
  // the root is made (or made canonical), its "version" and "config" files are read or written,
  // "tmp" and "files" are made, and a root of version 1.0 is upgraded. With native extensions
  // the engine then listens to the native library's notices, initialises the library (which
  // installs "cacert.pem"), listens to the application's network changes and, where the device
  // offers push, copies `debug` into the push facade and listens to its events. Then
  // `isInitialized` becomes true. Throws InvalidOperationError "SyncEngine is already
  // initialized.", InvalidArgumentError "The rootSyncDirectory is null." or "The
  // rootSyncDirectory is not a directory.", the IoErrors of the root files, and IoError "Failure
  // to load sync native extension." or "Failure to initialize sync native extension." (each
  // logged at ERROR first); the engine then stays not initialized with every listener removed,
  // and what was made on disk stays.
  void initialize(std::shared_ptr<rt::File> root);

  // Writes the status changes still waiting (a failure is logged), then releases what
  // `initialize` set up: the listeners on the native bridge, the application and the push
  // facade, the native library (IoError "Failure to terminate sync native extension."
  // when it refuses), then restores the settings through their setters (the network state
  // first, `isInitialized` last), each with its checks, effects and announcement, stops and
  // drops the fallback poller and drops the per-file stores and the root. Throws
  // InvalidOperationError "SyncEngine is started." while started, and "SyncEngine is not
  // initialized." on an engine that is not initialized (before any setting changes).
  void terminate();

  // --- lifecycle: start and stop ------------------------------------------------------------

  // Begins synchronising for the current user. Throws InvalidOperationError "SyncEngine is not
  // initialized.", "SyncEngine is already started.", "Access token is not set." or "User id is
  // not set.", and with native extensions GeneralError "The server endpoint is unset for polling
  // the Orvell Driftwell." without an endpoint (before anything changes). At a change of user (the configuration holds no or another "userId") the
  // library's "_gsdata_" state goes, "tmp" is emptied, every regular file becomes pending
  // upload, the last sync time is dropped and the new user is stored, in one configuration
  // write (IoError "SyncEngine failed to write config."). A fallback poller made for another
  // user or token is let go, so that no signed-out user's token or registration goes on being
  // used. Then the change-notice source is set up (push registration with the facade, else the fallback poller, whose GeneralError for an
  // unset endpoint reaches the caller), the network state is loaded, a job is asked for and the
  // engine is started ("engineStarted"); the first job starts at once when the network allows.
  // Events reach listeners before it returns. After a failure the engine stays not started;
  // what the user change did on disk stays.
  void start();

  // Ends synchronising. Throws InvalidOperationError "SyncEngine is not initialized.". Nothing
  // happens while not started. The running job is told to stop; without one the engine stops
  // at once ("engineStopped", after writing any status changes still waiting), else when the
  // library reports the job's end.
  void stop();

  // --- settings -----------------------------------------------------------------------------

  // Whether the engine works through the native sync bridge and the push facade. Default true.
  // Throws InvalidOperationError "SyncEngine is already initialized." once initialized.
  bool useNativeExtensions() const noexcept { return m_useNativeExtensions; }
  void setUseNativeExtensions(bool value);

  // Verbose logging, default false. Also sets the sync logger's level: DEBUG when true, INFO when
  // false. Allowed in every state.
  bool debug() const noexcept { return m_debug; }
  void setDebug(bool value);

  // Host of the sync service, the notification service and the sync-cache API. Defaults to the
  // deployment's configured host (null when the build names none). Allowed in every state; a
  // change reaches the next job start.
  const Text& serverEndpoint() const noexcept { return m_serverEndpoint; }
  void setServerEndpoint(Text value);

  // Whether push notices are acted on. Default true. Allowed in every state.
  bool usePushNotifications() const noexcept { return m_usePushNotifications; }
  void setUsePushNotifications(bool value);

  // Period in seconds for the fallback poller; 0 (the default) leaves the poller's own. Throws
  // InvalidArgumentError "The polling frequency must be greater than or equal to 60" below 60.
  // Allowed in every state.
  std::int32_t pollingFrequency() const noexcept { return m_pollingFrequency; }
  void setPollingFrequency(std::int32_t value);

  // The signed-in user's bearer token and id, the include filter (patterns separated by
  // commas) and the proxy for the native job; all null (port 0) by default. Each setter throws
  // InvalidOperationError "SyncEngine is not initialized." before `initialize` and "SyncEngine is
  // already started." while started. The token and the proxy password are announced with
  // secret events (`PropertyUpdateEvent::secret`), whose printed form hides them. A new token or
  // user lets go of a fallback poller made for the old ones (it polls on while the engine is
  // stopped), with its registration: the old token goes out no more.
  const Text& accessToken() const noexcept { return m_accessToken; }
  void setAccessToken(Text value);
  const Text& userId() const noexcept { return m_userId; }
  void setUserId(Text value);
  const Text& fileFilter() const noexcept { return m_fileFilter; }
  void setFileFilter(Text value);
  const Text& proxyHost() const noexcept { return m_proxyHost; }
  void setProxyHost(Text value);
  std::uint32_t proxyPort() const noexcept { return m_proxyPort; }
  void setProxyPort(std::uint32_t value);
  const Text& proxyUsername() const noexcept { return m_proxyUsername; }
  void setProxyUsername(Text value);
  const Text& proxyPassword() const noexcept { return m_proxyPassword; }
  void setProxyPassword(Text value);

  // The suffix for the copy of a file in conflict (may hold %MANUFACTURER%, %MODEL%, %YYYY%,
  // %MM%, %DD%). Throws like the settings above, then InvalidArgumentError "Conflict resolution
  // suffix is null." for a null or empty text.
  const std::string& conflictResolutionSuffix() const noexcept {
    return m_conflictResolutionSuffix;
  }
  void setConflictResolutionSuffix(Text value);

  // Limits handed to the library (0 = none). Throw InvalidOperationError "SyncEngine is not
  // initialized." before `initialize`. While a native job runs, a change hands both current
  // limits to it, upload first.
  std::uint32_t uploadBandwidthLimit() const noexcept { return m_uploadBandwidthLimit; }
  void setUploadBandwidthLimit(std::uint32_t value);
  std::uint32_t downloadBandwidthLimit() const noexcept { return m_downloadBandwidthLimit; }
  void setDownloadBandwidthLimit(std::uint32_t value);

  // The least network on which jobs run: MOBILE (the default) or WIFI. Throws
  // InvalidOperationError "SyncEngine is not initialized.", then InvalidArgumentError "The
  // minimumNetworkStateForSynchronizing must be NetworkState.MOBILE or NetworkState.WIFI.". A
  // change aborts the running job when the network no longer suits, else asks for a job.
  const NetworkState& minimumNetworkStateForSynchronizing() const noexcept {
    return *m_minimumNetworkStateForSynchronizing;
  }
  void setMinimumNetworkStateForSynchronizing(const NetworkState& value);

  // --- state --------------------------------------------------------------------------------
  // Set by the engine's own operations. The setters are public and run the same checks and
  // effects for any caller; every one but that of `isInitialized` throws InvalidOperationError
  // "SyncEngine is not initialized." before `initialize`.

  // The network state as last loaded, UNKNOWN at first. A change re-checks push availability,
  // then aborts the running job or asks for a job as the minimum decides.
  const NetworkState& networkState() const noexcept { return *m_networkState; }
  void setNetworkState(const NetworkState& value);

  // Between a successful `initialize` and `terminate`. No checks.
  bool isInitialized() const noexcept { return m_isInitialized; }
  void setIsInitialized(bool value);

  // Between `start` and the end of a stop. A change clears `isStopping` (unannounced), sends
  // "engineStarted" or "engineStopped", asks for a job, and only then is announced. When a
  // listener of those steps changes the value again, the change it made is the one announced
  // last, and this one is not announced at all.
  bool isStarted() const noexcept { return m_isStarted; }
  void setIsStarted(bool value);

  // A stop waits for the running job; the running job was told to stop; the abort comes from a
  // failure.
  bool isStopping() const noexcept { return m_isStopping; }
  void setIsStopping(bool value);
  bool isAborting() const noexcept { return m_isAborting; }
  void setIsAborting(bool value);
  bool isFailing() const noexcept { return m_isFailing; }
  void setIsFailing(bool value);

  // A job is running. Also throws InvalidOperationError "SyncEngine is not started." while not
  // started.
  bool isSynchronizing() const noexcept { return m_isSynchronizing; }
  void setIsSynchronizing(bool value);

  // A job is wanted. Its setter always throws InvalidOperationError "SyncEngine is not
  // initialized." before `initialize`, even for an unchanged value; a change is stored and
  // announced; then, whenever the value is true, changed or not, a job is asked for.
  bool needsSynchronizing() const noexcept { return m_needsSynchronizing; }
  void setNeedsSynchronizing(bool value);

  // The end of the last job that finished without an abort, or null. Read from the configuration
  // on first ask after a set or a load (a new Date each time the cache was dropped); null without
  // a configuration. Setting a date stores it in the configuration as milliseconds and writes
  // the configuration at once (IoError "SyncEngine failed to write config." reaches the caller
  // after the value was stored, with no announcement); null removes it in memory only.
  DatePtr lastSuccessfulSync();
  void setLastSuccessfulSync(DatePtr value);

  // The engine's version, "1.0.0.26956".
  static std::string version();

  // --- root sync directory, for the sync package's own use ----------------------------------
  // Each throws InvalidOperationError "SyncEngine is not initialized." while no root is set; the
  // root is set at the start of `initialize`. The files are made on first use and kept until
  // `terminate`.
  const std::shared_ptr<rt::File>& rootSyncDirectory() const;
  const std::shared_ptr<rt::File>& tmpDirectory() const;
  const std::shared_ptr<rt::File>& filesDirectory() const;
  const std::shared_ptr<rt::File>& gsDataDirectory() const;

  // --- per-file bookkeeping, for the sync package's own use -------------------------------
  // The status changes that a running job's notices make are written together: at most one
  // configuration write per short interval, and always one at the end of the job, at `stop`
  // and at `terminate`; a killed process loses at most the last interval's changes, which the
  // next job finds again. Every other status change is written at once.
  // Status is kept per sync-relative path in the configuration's "fileStatus" object (a path
  // without an entry is "synchronized"); activity in memory (none recorded is "none"). Every
  // one throws InvalidOperationError "SyncEngine is not initialized." while not initialized,
  // after its argument checks. Paths are compared exactly as texts.

  // A live handle of `path` when one exists, else a new registered one (SyncFile's path checks).
  SyncFilePtr createFile(const SyncFile::Text& path);
  // Adds `file` to the weak registry of live handles (the registry does not keep it alive).
  // Throws InvalidOperationError "File is null.".
  void registerFile(const SyncFilePtr& file);
  // The stored status of the handle's path. Throws InvalidOperationError "File is null.".
  std::string getFileStatus(const SyncFile* file);
  // The stored status of `path`. Throws InvalidOperationError "Path is null." for an empty path.
  std::string getFileStatusUsingPath(std::string_view path);
  // The activity of the handle's path. Throws InvalidOperationError "File is null.".
  std::string getFileActivity(const SyncFile* file);
  // The entry for a local change of `file` (a write, copy, move, creation or deletion): a
  // synchronized file becomes pending upload, one pending download becomes a conflict (each
  // written at once); then a job is asked for, whatever the status was. Throws
  // InvalidOperationError "File is null." and IoError "SyncEngine failed to write config.".
  // Status announcements of the live handles reach their listeners before it returns.
  void notifyChanged(const SyncFilePtr& file);

  // Sends `event` on the engine as EventSender does, except that a listener's exception is
  // logged at ERROR (its stack trace) and goes no further: the engine's own steps after an
  // event always run. The listeners after the throwing one miss that event.
  bool dispatchEvent(const rt::EventPtr& event) override;

 private:
  friend void internal::resetSyncEngineForTesting();
  friend struct internal::SyncEngineTestAccess;
  friend class internal::JobEventHandler;

  void requireInitialized() const;
  void requireNotStarted() const;
  void requireStarted() const;
  // A `secret` text (the token, the proxy password) is announced with a secret event, whose
  // printed form hides the values.
  void setText(std::string_view property, Text& field, Text value, bool guarded,
               bool secret = false);
  void setFlag(std::string_view property, bool& field, bool value);
  // Sends "propertyChange" for `property` when anyone listens.
  void announce(std::string_view property, bool old, bool value);
  void setLimit(std::string_view property, std::uint32_t& field, std::uint32_t value);
  void applyNetworkRule();
  void restoreSettings();

  bool directoryStatusSynchronized() const noexcept { return m_directoryStatusSynchronized; }
  void setDirectoryStatusSynchronized(bool value);

  // The network rules: whether the current state allows a job, and whether it must end one.
  bool networkStateAllowsSynchronizing() const;
  bool networkStateRequiresAborting() const;

  // --- lifecycle ----------------------------------------------------------------------------

  // Starts a native job when the gate is open (started, not stopping, no job, not aborting, a
  // job wanted, the network allows); otherwise logs the skip line at DEBUG. Reloads the network
  // state first. A refused native start sends "syncError" and leaves the job wanted.
  void synchronize();
  // Tells the running job to stop (nothing without one or while an abort is under way). A
  // refused native stop sends "syncError"; without native extensions the job ends at once.
  void abort();
  // An abort because of a failure; the flag stays while the abort is under way.
  void fail();
  // Steps of `initialize` that reach the native bridge, the application and the push facade.
  void hookUp();
  // The clean-up of a failed `initialize`: what `terminate` releases, without its checks.
  void unhook();
  // Stops the fallback poller and lets it go (destroyed on a later loop turn, as it may be
  // the caller); its requests end then.
  void dropPoller();
  // Lets the poller go when it was made for another access token or user than the engine's.
  void dropPollerOfOtherCredentials();
  // Writes the status changes that the running job's notices left in memory, if any; a
  // failure is logged at ERROR. Called at the end of each job, at stop and at terminate.
  void flushConfig();
  // The reset at a change of user (see `start`).
  void resetForNewUser();
  // The conflict suffix with the device's maker and model filled in.
  std::string conflictSuffixForJob();
  // Sends "syncError" for a refused native start or stop: the library's text with code 105
  // when it names an invalid token, else code 10 with `fallbackMessage`.
  void sendNativeRefusal(const std::optional<std::string>& text, const char* fallbackMessage);
  // Makes the engine's listener handles on first need; they do nothing once the engine is gone.
  void makeListeners();
  // A listener handle that runs `handler` on the engine while it lives; an exception is logged
  // at ERROR with its stack trace instead of reaching the loop.
  rt::ListenerHandle engineListener(void (SyncEngine::*handler)(const rt::EventPtr&));
  // The listener of the sync bridge's "status" notices: the running job's course (job started,
  // progress, finished, asynchronous error; items started, progressing, finished; files changed
  // in the cloud) becomes engine state and the engine's job and file events (see
  // internal::JobEventHandler). Listeners of those events run before it returns. Never throws;
  // a notice it cannot read is logged and dropped.
  void syncExtensionStatusHandler(const rt::EventPtr& event);

  // --- network gating -----------------------------------------------------------------------

  // The application's network-change notice: reloads the network state, with a DEBUG line
  // before and after. Nothing while not initialized.
  void onNetworkChange(const rt::EventPtr& event);
  // Reads the push client's network state (UNKNOWN without it) and sets `networkState`.
  void loadNetworkState();
  // Asks the push facade to re-check availability when push is used and the network allows.
  void checkPushAvailability();

  // --- change notices -----------------------------------------------------------------------

  // Starts polling for changes, registering the poller first when it is not yet.
  void fallBackToPoller();
  // The fallback poller, made on first use with the engine's endpoint, token and period.
  EventPoller& eventPoller();
  void pushNotificationHandler(const rt::EventPtr& event);
  void pushAvailabilityHandler(const rt::EventPtr& event);
  void pushErrorHandler(const rt::EventPtr& event);
  void pushStatusHandler(const rt::EventPtr& event);
  void pollingNotificationHandler(const rt::EventPtr& event);

  // --- per-file bookkeeping, for the engine's own use -------------------------------------

  // The effect of `directoryStatusSynchronized` becoming true: every live handle that is a
  // directory on disk and shows "unsynchronized_upload" shows "synchronized"; the status store
  // and the configuration keep their entries.
  void settleDirectoryHandles();

  // Set the status of the handle's path (or of `path`): an unchanged status does nothing;
  // "synchronized" removes the entry; with `write` the configuration is written at once (IoError
  // "SyncEngine failed to write config.", the store changed, the handles not); then every live
  // handle of the path shows the new status. Throw InvalidOperationError "File is null.", "Path
  // is null.", "Status is null." (empty status), then G1.
  void setFileStatus(const SyncFilePtr& file, std::string_view status, bool write = true);
  void setFileStatusUsingPath(std::string_view path, std::string_view status, bool write = true);
  // Sets the activity of the handle's path in memory ("none" removes it) and on every live
  // handle of the path. Throws InvalidOperationError "File is null.", "Activity is null.", G1.
  void setFileActivity(const SyncFilePtr& file, std::string_view activity);
  // Marks every regular file below the directory `directory` (without "_gsdata_") pending
  // upload, without writing; directories and links to directories get no entry. The caller
  // writes the configuration once afterwards.
  void directoryResetFileStatus(const SyncFilePtr& directory);
  // Sends a clone of `event` from each live handle of its file's path, then of the parent's
  // path, then `event` itself from the engine; a prevented default on a clone stops the walk.
  void dispatchFileEvent(const std::shared_ptr<SyncFileEvent>& event);
  // The stack of handles of the items the running job has started (last in, first out).
  std::vector<SyncFilePtr>& fileStack();
  // Drops the registry, the activity map and the stack (at `terminate`).
  void dropFileStores();
  // Live handles of `path`.
  std::vector<SyncFilePtr> liveFiles(const std::string& path);
  // The status store of the configuration, made empty on first use.
  internal::FileStatusStore& fileStatusStore();

  // Hands both current limits to the running native job, upload first.
  void handBandwidthLimitsToJob();
  // Sends the SyncEngineEvent `type` on the engine.
  void sendEngineEvent(const char* type);
  void stubCalled(std::string_view operation);

  static std::shared_ptr<SyncEngine> s_instance;

  bool m_useNativeExtensions = true;
  bool m_debug = false;
  Text m_serverEndpoint;
  bool m_usePushNotifications = true;
  std::int32_t m_pollingFrequency = 0;
  Text m_accessToken;
  Text m_userId;
  Text m_fileFilter;
  Text m_proxyHost;
  std::uint32_t m_proxyPort = 0;
  Text m_proxyUsername;
  Text m_proxyPassword;
  std::string m_conflictResolutionSuffix{SYNC_CONFLICT_RESOLUTION_SUFFIX_DEFAULT};
  std::uint32_t m_uploadBandwidthLimit = 0;
  std::uint32_t m_downloadBandwidthLimit = 0;
  const NetworkState* m_minimumNetworkStateForSynchronizing = &NetworkState::MOBILE;

  const NetworkState* m_networkState = &NetworkState::UNKNOWN;
  bool m_isInitialized = false;
  bool m_isStarted = false;
  bool m_isStopping = false;
  bool m_isAborting = false;
  bool m_isFailing = false;
  bool m_isSynchronizing = false;
  bool m_needsSynchronizing = false;
  DatePtr m_lastSuccessfulSync;
  bool m_directoryStatusSynchronized = false;

  // The root sync directory and the engine's files in it; always present.
  std::unique_ptr<internal::SyncRoot> m_root;

  // Per-file bookkeeping.
  rt::WeakRegistry<std::string, SyncFile> m_fileRegistry;
  std::map<std::string, std::string, std::less<>> m_fileActivity;
  std::vector<SyncFilePtr> m_fileStack;

  // The state machine over the library's job and item notices.
  std::unique_ptr<internal::JobEventHandler> m_jobEventHandler;

  // --- lifecycle, network gating and change notices ------------------------------------------
  // Whether `initialize` hooked the engine to the push facade; only then is the facade the
  // source of the network state.
  bool m_pushHooked = false;
  std::unique_ptr<EventPoller> m_eventPoller;
  // The user the poller was made for: a poller of another user, or with another token, is
  // replaced at `start`.
  Text m_pollerUserId;
  rt::ListenerHandle m_syncExtensionStatusListener;
  rt::ListenerHandle m_networkChangeListener;
  rt::ListenerHandle m_pushNotificationListener;
  rt::ListenerHandle m_pushAvailabilityListener;
  rt::ListenerHandle m_pushErrorListener;
  rt::ListenerHandle m_pushStatusListener;
  rt::ListenerHandle m_pollingNotificationListener;

  // How many calls out to listeners (the engine's own, its handles') are under way. A listener
  // may drop the singleton (a test's reset); the engine's frames below that call still run, so
  // the reset then lets the engine go on a later loop turn instead of at once.
  int m_listenerCalls = 0;
  struct ListenerCall {
    explicit ListenerCall(SyncEngine& engine) noexcept : m_engine(engine) {
      ++m_engine.m_listenerCalls;
    }
    ~ListenerCall() { --m_engine.m_listenerCalls; }
    ListenerCall(const ListenerCall&) = delete;
    ListenerCall& operator=(const ListenerCall&) = delete;
    SyncEngine& m_engine;
  };

  // Tests only: told the name of each of `synchronize`, `abort`, `checkPushAvailability` and
  // `syncExtensionStatusHandler` when it is called.
  std::function<void(std::string_view)> m_stubTrace;

  // --- server sync-cache clean-up ---------------------------------------------------------------
 public:
  // Clears the cloud sync service's cache folders: lists the user's sync directories and sends
  // one delete per cache folder named in their "gsdata", with `serverEndpoint` and
  // `accessToken` as they are now. Needs neither `initialize` nor `start`. Returns at once;
  // every outcome is only logged. Throws GeneralError "The server endpoint is unset for polling
  // the Orvell Driftwell." without an endpoint, before any request.
  void deleteServerSyncCache();

 private:
  // Declared last, so it expires first: the engine's listeners on other objects do nothing
  // once the engine is going.
  rt::LifeGuard m_life;
};

}  // namespace dw::sync

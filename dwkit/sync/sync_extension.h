// The bridge to the native sync library: the one object through which the sync package reaches
// it. It opens the library's native-extension context once, installs the CA bundle that the
// library uses for its TLS checks, turns typed calls into the library's positional calls and
// the answers back into typed values, and relays listeners to the context, so that a listener
// added here receives the library's "status" notices (and "error" notices) directly, with the
// context as their sender.
//
// clang-format off
//   SyncExtension& bridge = SyncExtension::instance();
//   if (bridge.isAvailable() && bridge.initialize(root, debug)) {
//     bridge.addEventListener(dw::rt::StatusReportEvent::STATUS, onStatus);
//     int rc = bridge.start(endpoint, tmpPath, filesPath, token, filter, 0, 0, ...);
//   }
// clang-format on
//
// Without a native context (the extension is not registered) every call answers as a failure:
// `initialize` false, `start` and `stop` RET_ERR_UNKNOWN, the text calls null; `log` writes to
// the runtime's debug output; the listener operations do nothing (has/will-trigger false,
// dispatch true). Calls block until the library answers and never dispatch an event before
// they return; the library's notices arrive later on the loop. Loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/extensions/extension_context.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/text/text.h"

namespace dw::sync {

class SyncExtension;

namespace internal {
void resetSyncExtensionForTesting();
}  // namespace internal

// The token that only `SyncExtension::instance()` can make.
class SyncExtensionSingletonEnforcer final {
 private:
  SyncExtensionSingletonEnforcer() = default;
  friend class SyncExtension;
};

class SyncExtension : public rt::EventSender {
 public:
  // The identifier under which the native sync library is registered.
  static constexpr const char* EXTENSION_ID = "ezo.com.orvell.dw.sync.SyncEngine";
  // The name of the CA bundle in the root sync directory.
  static constexpr const char* CACERT_FILE_NAME = "cacert.pem";

  // Codes of the library's status notices.
  static constexpr int EVENT_ERROR = 0;
  static constexpr int EVENT_JOB_STARTED = 1;
  static constexpr int EVENT_JOB_PROGRESS = 2;
  static constexpr int EVENT_JOB_FINISHED = 3;
  static constexpr int EVENT_ITEM_STARTED = 4;
  static constexpr int EVENT_ITEM_PROGRESS = 5;
  static constexpr int EVENT_ITEM_FINISHED = 6;
  static constexpr int EVENT_LIST_CHANGED_FILES = 7;

  // What a job does with an item.
  static constexpr std::uint32_t ACTION_UNKNOWN = 0;
  static constexpr std::uint32_t ACTION_COPYNEW = 1;
  static constexpr std::uint32_t ACTION_OVERWRITE = 2;
  static constexpr std::uint32_t ACTION_DELETE = 3;
  static constexpr std::uint32_t ACTION_CONFLICT_RENAME = 4;
  static constexpr std::uint32_t ACTION_MOVE = 5;

  // The side an item is written on: local (a download) or cloud (an upload).
  static constexpr std::uint32_t SIDE_LOCAL = 0;
  static constexpr std::uint32_t SIDE_REMOTE = 1;

  // Levels of the library's log.
  static constexpr int LOG_FATAL = 0;
  static constexpr int LOG_ERROR = 1;
  static constexpr int LOG_WARN = 2;
  static constexpr int LOG_INFO = 3;
  static constexpr int LOG_DEBUG = 4;
  static constexpr int LOG_VERBOSE = 5;

  // The library's return codes. Only RET_OK is ever compared; the others are handed back to
  // `getReturnCodeText` for their text.
  static constexpr int RET_OK = 0;
  static constexpr int RET_ERR_UNKNOWN = 1;
  static constexpr int RET_ERR_INITLOG = 2;
  static constexpr int RET_ERR_INITTMP = 3;
  static constexpr int RET_ERR_INITPROFILE = 4;
  static constexpr int RET_ERR_INITLIB = 5;
  static constexpr int RET_ERR_INITOSINFO = 6;
  static constexpr int RET_ERR_PRXY_INVLDHOST = 7;
  static constexpr int RET_ERR_PRXY_INVLDPORT = 8;
  static constexpr int RET_ERR_PRXY_REQUSERID = 9;
  static constexpr int RET_ERR_PRXY_REQPASSWD = 10;
  static constexpr int RET_ERR_JOB_DIR = 11;
  static constexpr int RET_ERR_JOB_INVLD_LCONNECTOID = 12;
  static constexpr int RET_ERR_JOB_INVLD_RCONNECTOID = 13;
  static constexpr int RET_ERR_JOB_NOT_RUNNING = 14;
  static constexpr int RET_ERR_JOB_UNABLETOSTOP = 15;
  static constexpr int RET_ERR_CB_INVALID = 16;
  static constexpr int RET_JOB_STOPPED_OK = 17;
  static constexpr int RET_STATUS_ANALYZE = 18;
  static constexpr int RET_STATUS_SYNC = 19;
  static constexpr int RET_STATUS_COMPLETE = 20;
  static constexpr int RET_ERR_JOB_RUNNING = 21;

  // The singleton, made on first access; needs an installed runtime. Owned by the class; lives
  // until the end of the process (tests reset it). Never logs.
  static SyncExtension& instance();

  // Throws InvalidOperationError "Invalid singleton access. Please use instance method." when
  // `enforcer` is null. Otherwise opens the native context EXTENSION_ID with an empty context
  // type in the current runtime's registry; a missing extension leaves the context absent.
  explicit SyncExtension(const SyncExtensionSingletonEnforcer* enforcer);
  ~SyncExtension() override;

  // Whether the native context exists. No native call.
  bool isAvailable() const noexcept { return m_context != nullptr; }

  // Remembers `rootSyncDirectory` as the root, writes "cacert.pem" into it when absent (whole
  // or not at all; an existing one is left untouched, whatever it holds), then calls native
  // "initialize" with `debug`, the application id and "/data/data/ezo." + application id.
  // True exactly when the library answers the integer RET_OK. Throws InvalidArgumentError
  // "Root sync directory is null." / "Root sync directory does not exist.", and IoError when
  // the bundle cannot be read or written (the native call is then not made).
  bool initialize(const std::shared_ptr<rt::File>& rootSyncDirectory, bool debug = false);

  // Starts a job: native "start" with thirteen values, "dwsy://" + `serverEndpoint`,
  // `tempPath`, "file://" + `filesPath`, the path of "cacert.pem" in the root, the token, the
  // filter with each comma and the white space after it turned into one line feed, the two
  // limits, the proxy host, port, user and password, and the conflict suffix. Absent texts go
  // as null; limits and port as unsigned integers (0 = none). Gives the library's return code;
  // an answer that is not an integer reads as RET_ERR_UNKNOWN. Throws InvalidOperationError
  // "SyncExtension is not initialized." before a successful root was remembered.
  int start(const std::string& serverEndpoint, const std::string& tempPath,
            const std::string& filesPath, const std::optional<std::string>& accessToken,
            const std::optional<std::string>& includeFilter, std::uint32_t uploadBandwidthLimit,
            std::uint32_t downloadBandwidthLimit, const std::optional<std::string>& proxyHost,
            std::uint32_t proxyPort, const std::optional<std::string>& proxyUsername,
            const std::optional<std::string>& proxyPassword,
            const std::optional<std::string>& conflictResolutionSuffix);

  // Ends the running job: native "stop" with one null argument. The library's return code; an
  // answer that is not an integer reads as RET_ERR_UNKNOWN.
  int stop();

  // Always true, at once; no native call. The context stays open, "cacert.pem" in place.
  bool terminate() noexcept { return true; }

  // The library's text for a return code; null when the answer is not a text.
  std::optional<std::string> getReturnCodeText(int code);

  // Changes the limits of the running job (unsigned, 0 = none). No result.
  void setBandwidthLimit(std::uint32_t uploadBandwidthLimit, std::uint32_t downloadBandwidthLimit);

  // The device's maker and model as the library reports them; null when not a text.
  std::optional<std::string> getDeviceManufacturer();
  std::optional<std::string> getDeviceModel();

  // Native "log" with `level`, `tag` and the parts' text forms joined by one blank (null when
  // there is no part). Without a context the line goes to the runtime's debug output.
  template <class... Parts>
  void log(int level, const std::string& tag, const Parts&... parts) {
    logParts(level, tag, std::vector<std::string>{rt::textOf(parts)...});
  }
  void logParts(int level, const std::string& tag, const std::vector<std::string>& parts);

  // The filter as the library reads it: each comma with the run of white space after it
  // becomes one line feed. Absent and empty filters pass unchanged.
  static std::optional<std::string> convertIncludeFilter(const std::optional<std::string>& filter);

  // The listener operations act on the native context, with all their arguments, and answer
  // with its results (see the header comment for the case without a context).
  void addEventListener(const std::string& type, const rt::ListenerHandle& listener,
                        bool useCapture = false, int priority = 0,
                        bool useWeakReference = false) override;
  void removeEventListener(const std::string& type, const rt::ListenerHandle& listener,
                           bool useCapture = false) override;
  bool hasEventListener(const std::string& type) const override;
  bool dispatchEvent(const rt::EventPtr& event) override;
  bool willTrigger(const std::string& type) const override;

 private:
  friend void internal::resetSyncExtensionForTesting();

  rt::Value callNative(const std::string& function, const std::vector<rt::Value>& args);
  int returnCodeOf(const rt::Value& answer) const;
  std::optional<std::string> textAnswer(const rt::Value& answer) const;
  void installCertificates() const;

  static std::unique_ptr<SyncExtension> s_instance;

  std::shared_ptr<rt::ExtensionContext> m_context;
  std::shared_ptr<rt::File> m_rootSyncDirectory;
};

}  // namespace dw::sync

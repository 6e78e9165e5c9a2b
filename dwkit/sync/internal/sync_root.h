// The sync engine's root sync directory and the two files the engine keeps in it: "version"
// (the internal layout version, one length-prefixed UTF-8 string) and "config" (the
// configuration object as JSON). The engine owns one SyncRoot; it sets the root at the start of
// `initialize`, runs the file steps, and clears everything at `terminate`.
//
// clang-format off
//   internal::SyncRoot root([](const std::exception_ptr& e) { logError(e); });
//   root.setRoot(std::make_shared<rt::File>("/data/sync"));
//   root.initializeFiles();            // made or canonical, version and config read or written
//   root.config()->set("userId", "u1");
//   root.writeConfig();
// clang-format on
//
// Locations ("version", "config", "tmp", "files", "_gsdata_" inside "files") are made on first use
// and kept until `clear`. Every file of its own is written through the safe whole-file write, so a
// failed write leaves the previous file whole. While a job runs, the engine's status changes
// are written together at short intervals (`scheduleConfigWrite`) rather than one by one. Everything here is synchronous and throws to the
// caller; read and write failures are first handed to the error log given at construction.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/loop/timer.h"
#include "dwkit/runtime/text/value.h"
#include "dwkit/sync/internal/file_status_store.h"

namespace dw::sync::internal {

class SyncRoot {
 public:
  // Entries of the root sync directory.
  static constexpr std::string_view SYNC_VERSION_FILE = "version";
  static constexpr std::string_view SYNC_CONFIG_FILE = "config";
  static constexpr std::string_view SYNC_TMP_DIRECTORY = "tmp";
  static constexpr std::string_view SYNC_FILES_DIRECTORY = "files";
  // The native library's own state, inside "files".
  static constexpr std::string_view SYNC_GSDATA_DIRECTORY = "_gsdata_";

  // Internal layout versions.
  static constexpr std::string_view SYNC_VERSION_INTERNAL_1_0 = "1.0";
  static constexpr std::string_view SYNC_VERSION_INTERNAL_2_0 = "2.0";
  static constexpr std::string_view SYNC_VERSION_INTERNAL_CURRENT = SYNC_VERSION_INTERNAL_2_0;

  // Keys of the configuration object.
  static constexpr std::string_view SYNC_PROPERTY_USER_ID = "userId";
  static constexpr std::string_view SYNC_PROPERTY_FILE_STATUS = "fileStatus";
  static constexpr std::string_view SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC = "lastSuccessfulSync";

  // Receives the underlying error of every failed read or write before the fixed error is
  // thrown. Called synchronously, inside the failing operation.
  using ErrorLog = std::function<void(const std::exception_ptr&)>;

  explicit SyncRoot(ErrorLog logError = {});

  // Keeps `root` as the root sync directory (shared; may be null to forget it) and drops the
  // cached locations. Touches nothing on disk.
  void setRoot(std::shared_ptr<rt::File> root);
  bool hasRoot() const { return m_root != nullptr; }

  // The root; throws InvalidOperationError "SyncEngine is not initialized." while none is set.
  // The other accessors need the root too and throw the same way.
  const std::shared_ptr<rt::File>& rootSyncDirectory() const;
  const std::shared_ptr<rt::File>& versionFile() const;
  const std::shared_ptr<rt::File>& configFile() const;
  const std::shared_ptr<rt::File>& tmpDirectory() const;
  const std::shared_ptr<rt::File>& filesDirectory() const;
  const std::shared_ptr<rt::File>& gsDataDirectory() const;

  // The version read from or written to the version file; absent when the root has none.
  const std::optional<std::string>& internalVersion() const { return m_internalVersion; }
  void setInternalVersion(std::optional<std::string> version);

  // The configuration object in memory; null before it was read or first written.
  rt::Value* config() { return m_config ? &*m_config : nullptr; }
  const rt::Value* config() const { return m_config ? &*m_config : nullptr; }
  // The configuration object, made empty in memory first if none exists.
  rt::Value& ensureConfig();
  // The per-file status store: the configuration's "fileStatus" object, taken out of `config()`
  // on first use (an empty object is added when there is none) and put back into every write.
  // Anything but an object under the key reads as no entries. Until the configuration is read
  // again or cleared, `config()` holds an empty object in its place.
  FileStatusStore& fileStatus();

  // Reads the version file into the internal version. Throws IoError "SyncEngine version does
  // not exist." or "SyncEngine failed to read version.".
  void readVersion();
  // Writes the internal version as one length-prefixed string. Throws IoError "SyncEngine failed
  // to write internal version.".
  void writeVersion();
  // Reads and decodes the configuration file (length-prefixed in version "1.0", the whole file
  // otherwise) and, in version "1.0", rewrites it at once in the current form. A version "1.0"
  // whose configuration is already in the current form (an upgrade cut short before the version
  // file was written) is read in that form. Throws IoError "SyncEngine config does not exist.",
  // "SyncEngine failed to read config." or "SyncEngine config is invalid." (also for JSON that is
  // not an object), or the errors of writeConfig.
  void readConfig();
  // Writes the whole configuration object as JSON text (making an empty object first if none
  // exists). Throws IoError "SyncEngine failed to write config."; the object in memory keeps its
  // content, the previous file stays whole, and the write is due again (`flushConfig` retries).
  void writeConfig();

  // How long status changes of a running job wait in memory before they are written together.
  static constexpr std::int64_t CONFIG_WRITE_DELAY_MS = 250;
  // Notes that the configuration in memory changed and is to be written within
  // CONFIG_WRITE_DELAY_MS on the installed runtime's loop, together with every change noted
  // meanwhile: a job's many status changes cost one write per interval, not one each. A failed
  // delayed write goes to the error log and stays due; any whole write makes it done.
  void scheduleConfigWrite();
  // Whether changes noted by `scheduleConfigWrite` wait to be written.
  bool configWriteDue() const noexcept { return m_configWriteDue; }
  // Writes at once what `scheduleConfigWrite` noted or a failed write left, if anything. Throws
  // like writeConfig.
  void flushConfig();

  // The file steps of `initialize`, in order: the root made or made canonical (and cleared of
  // the temporary files an interrupted safe write left there), the version read,
  // the configuration written ("{}") or read, "tmp" and "files" made, the version brought to the
  // current one. Throws InvalidArgumentError "The rootSyncDirectory is not a directory.", IoError
  // "The rootSyncDirectory does not contain an expected temporary directory." or "... files
  // directory.", and the errors of the reads and writes above. What was made on disk stays.
  void initializeFiles();

  // Drops the root, the cached locations, the configuration object and the internal version.
  void clear();

 private:
  const std::shared_ptr<rt::File>& cached(std::shared_ptr<rt::File>& slot,
                                          std::string_view name) const;
  [[noreturn]] void fail(const std::exception_ptr& cause, const char* message) const;
  // Removes the temporary files that an interrupted safe write left in the root.
  void removeLeftoverTemporaryFiles() const;
  rt::Value decodeConfig(std::string_view text) const;
  // Reads the whole file as the current form; false (nothing changed) when it is not one.
  bool tryCurrentForm(const rt::File& file);

  ErrorLog m_logError;
  std::shared_ptr<rt::File> m_root;
  mutable std::shared_ptr<rt::File> m_versionFile;
  mutable std::shared_ptr<rt::File> m_configFile;
  mutable std::shared_ptr<rt::File> m_tmpDirectory;
  mutable std::shared_ptr<rt::File> m_filesDirectory;
  mutable std::shared_ptr<rt::File> m_gsDataDirectory;
  std::optional<std::string> m_internalVersion;
  std::optional<rt::Value> m_config;
  std::optional<FileStatusStore> m_fileStatus;
  bool m_configWriteDue = false;
  std::unique_ptr<rt::Timer> m_configWriteTimer;
  // Declared last: the timer's tick does nothing once the root is going.
  rt::LifeGuard m_life;
};

}  // namespace dw::sync::internal

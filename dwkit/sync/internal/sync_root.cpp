#include "dwkit/sync/internal/sync_root.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/files/safe_file_write.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/text/json.h"

namespace dw::sync::internal {
namespace {

constexpr const char* NOT_INITIALIZED = "SyncEngine is not initialized.";

// One length-prefixed string: a 2-byte big-endian byte count, then the UTF-8 bytes.
std::string lengthPrefixed(std::string_view text) {
  if (text.size() > 0xFFFF) {
    throw rt::IoError("The text is longer than a length prefix can count.");
  }
  std::string bytes;
  bytes.reserve(text.size() + 2);
  bytes.push_back(static_cast<char>((text.size() >> 8) & 0xFF));
  bytes.push_back(static_cast<char>(text.size() & 0xFF));
  bytes.append(text);
  return bytes;
}

// Reads the configuration file's text: one length-prefixed string, or the whole file.
std::string readConfigText(const rt::File& file, bool lengthPrefixedForm) {
  rt::FileStream stream;
  stream.open(file, rt::FileMode::READ);
  std::string text =
      lengthPrefixedForm ? stream.readUTF() : stream.readUTFBytes(stream.bytesAvailable());
  stream.close();
  return text;
}

using Listing = std::vector<std::shared_ptr<rt::File>>;

// The temporary files of an interrupted safe write of the engine's own files: the safe write's
// form, and the one earlier builds used (".config.tmp-" and digits, and so on).
bool isLeftoverTemporaryName(std::string_view name) {
  if (rt::isSafeWriteTemporaryName(name)) {
    return true;
  }
  for (std::string_view own : {"config", "version", "cacert.pem"}) {
    const std::string prefix = "." + std::string(own) + ".tmp-";
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

SyncRoot::SyncRoot(ErrorLog logError) : m_logError(std::move(logError)) {}

void SyncRoot::setRoot(std::shared_ptr<rt::File> root) {
  m_root = std::move(root);
  m_versionFile.reset();
  m_configFile.reset();
  m_tmpDirectory.reset();
  m_filesDirectory.reset();
  m_gsDataDirectory.reset();
}

const std::shared_ptr<rt::File>& SyncRoot::rootSyncDirectory() const {
  if (!m_root) {
    throw rt::InvalidOperationError(NOT_INITIALIZED);
  }
  return m_root;
}

const std::shared_ptr<rt::File>& SyncRoot::cached(std::shared_ptr<rt::File>& slot,
                                                  std::string_view name) const {
  if (!slot) {
    slot = rootSyncDirectory()->resolvePath(name);
  }
  return slot;
}

const std::shared_ptr<rt::File>& SyncRoot::versionFile() const {
  return cached(m_versionFile, SYNC_VERSION_FILE);
}

const std::shared_ptr<rt::File>& SyncRoot::configFile() const {
  return cached(m_configFile, SYNC_CONFIG_FILE);
}

const std::shared_ptr<rt::File>& SyncRoot::tmpDirectory() const {
  return cached(m_tmpDirectory, SYNC_TMP_DIRECTORY);
}

const std::shared_ptr<rt::File>& SyncRoot::filesDirectory() const {
  return cached(m_filesDirectory, SYNC_FILES_DIRECTORY);
}

const std::shared_ptr<rt::File>& SyncRoot::gsDataDirectory() const {
  if (!m_gsDataDirectory) {
    m_gsDataDirectory = filesDirectory()->resolvePath(SYNC_GSDATA_DIRECTORY);
  }
  return m_gsDataDirectory;
}

void SyncRoot::setInternalVersion(std::optional<std::string> version) {
  m_internalVersion = std::move(version);
}

void SyncRoot::fail(const std::exception_ptr& cause, const char* message) const {
  if (m_logError && cause) {
    m_logError(cause);
  }
  throw rt::IoError(message);
}

void SyncRoot::readVersion() {
  const rt::File& file = *versionFile();
  if (!file.exists()) {
    throw rt::IoError("SyncEngine version does not exist.");
  }
  try {
    rt::FileStream stream;
    stream.open(file, rt::FileMode::READ);
    std::string text = stream.readUTF();
    stream.close();
    m_internalVersion = std::move(text);
  } catch (const std::exception&) {
    fail(std::current_exception(), "SyncEngine failed to read version.");
  }
}

void SyncRoot::writeVersion() {
  const rt::File& file = *versionFile();
  try {
    rt::writeFileSafely(file, lengthPrefixed(m_internalVersion.value_or("")));
  } catch (const std::exception&) {
    fail(std::current_exception(), "SyncEngine failed to write internal version.");
  }
}

rt::Value SyncRoot::decodeConfig(std::string_view text) const {
  rt::Value value = rt::parseJson(text);
  if (!value.isObject()) {
    // Every later use needs an object; refuse the file as one that is not JSON.
    throw rt::JsonError("The configuration is not a JSON object.");
  }
  return value;
}

void SyncRoot::readConfig() {
  const rt::File& file = *configFile();
  if (!file.exists()) {
    throw rt::IoError("SyncEngine config does not exist.");
  }
  const bool version10 = m_internalVersion == SYNC_VERSION_INTERNAL_1_0;
  std::exception_ptr cause;
  const char* message = nullptr;
  std::string text;
  try {
    text = readConfigText(file, version10);
  } catch (const std::exception&) {
    cause = std::current_exception();
    message = "SyncEngine failed to read config.";
  }
  if (!message) {
    try {
      m_config = decodeConfig(text);
      m_fileStatus.reset();
    } catch (const std::exception&) {
      cause = std::current_exception();
      message = "SyncEngine config is invalid.";
    }
  }
  // In version "1.0" the configuration may already be in the current form when an earlier
  // upgrade rewrote it and stopped before the version file said so.
  if (message && (!version10 || !tryCurrentForm(file))) {
    fail(cause, message);
  }
  if (version10) {
    writeConfig();
  }
}

bool SyncRoot::tryCurrentForm(const rt::File& file) {
  try {
    m_config = decodeConfig(readConfigText(file, false));
    m_fileStatus.reset();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

rt::Value& SyncRoot::ensureConfig() {
  if (!m_config) {
    m_config = rt::Value::object();
  }
  return *m_config;
}

FileStatusStore& SyncRoot::fileStatus() {
  if (!m_fileStatus) {
    rt::Value& config = ensureConfig();
    const rt::Value* stored = config.find(SYNC_PROPERTY_FILE_STATUS);
    m_fileStatus.emplace(stored);
    config.set(SYNC_PROPERTY_FILE_STATUS, rt::Value::object());
  }
  return *m_fileStatus;
}

void SyncRoot::writeConfig() {
  rt::Value& config = ensureConfig();
  std::string text;
  if (m_fileStatus) {
    // The store goes back into its place for the text only.
    rt::Value* slot = config.find(SYNC_PROPERTY_FILE_STATUS);
    *slot = m_fileStatus->toValue();
    text = rt::toJson(config);
    *slot = rt::Value::object();
  } else {
    text = rt::toJson(config);
  }
  try {
    rt::writeFileSafely(*configFile(), text);
  } catch (const std::exception&) {
    // The object in memory is ahead of the file now: the next flush (the end of a job, stop,
    // terminate) tries again, so no change is lost once the disk takes writes again.
    m_configWriteDue = true;
    fail(std::current_exception(), "SyncEngine failed to write config.");
  }
  // The whole object is on disk now, with every change noted for later.
  m_configWriteDue = false;
  if (m_configWriteTimer) {
    m_configWriteTimer->stop();
  }
}

void SyncRoot::scheduleConfigWrite() {
  m_configWriteDue = true;
  if (!m_configWriteTimer) {
    m_configWriteTimer = std::make_unique<rt::Timer>(
        rt::Runtime::current().loop(), CONFIG_WRITE_DELAY_MS, m_life.bind([this] {
          m_configWriteTimer->stop();
          try {
            flushConfig();
          } catch (const std::exception&) {
            // Nobody waits for this write: the log is where it fails. The changes stay due.
            if (m_logError) {
              m_logError(std::current_exception());
            }
          }
        }));
  }
  if (!m_configWriteTimer->running()) {
    m_configWriteTimer->start();
  }
}

void SyncRoot::flushConfig() {
  if (m_configWriteDue) {
    writeConfig();
  }
}

void SyncRoot::initializeFiles() {
  const std::shared_ptr<rt::File> root = rootSyncDirectory();
  if (root->exists()) {
    auto canonical = std::make_shared<rt::File>(root->nativePath());
    canonical->canonicalize();
    if (!canonical->isDirectory()) {
      throw rt::InvalidArgumentError("The rootSyncDirectory is not a directory.");
    }
    setRoot(std::move(canonical));
  } else {
    root->createDirectory();
  }
  removeLeftoverTemporaryFiles();

  if (versionFile()->exists()) {
    readVersion();
  }
  if (!configFile()->exists()) {
    writeConfig();
  } else {
    readConfig();
  }

  const rt::File& tmp = *tmpDirectory();
  if (!tmp.exists()) {
    tmp.createDirectory();
  } else if (!tmp.isDirectory()) {
    throw rt::IoError("The rootSyncDirectory does not contain an expected temporary directory.");
  }
  const rt::File& files = *filesDirectory();
  if (!files.exists()) {
    files.createDirectory();
  } else if (!files.isDirectory()) {
    throw rt::IoError("The rootSyncDirectory does not contain an expected files directory.");
  }

  if (m_internalVersion != SYNC_VERSION_INTERNAL_2_0) {
    m_internalVersion = std::string(SYNC_VERSION_INTERNAL_2_0);
    writeVersion();
  }
}

void SyncRoot::removeLeftoverTemporaryFiles() const {
  // Only clutter: what cannot be listed or deleted now goes at a later initialize.
  try {
    const auto entries = rootSyncDirectory()->getDirectoryListing();
    for (const std::shared_ptr<rt::File>& entry : entries.value_or(Listing{})) {
      if (isLeftoverTemporaryName(entry->name()) && !entry->isDirectory()) {
        entry->deleteFile();
      }
    }
  } catch (const rt::IoError&) {
  }
}

void SyncRoot::clear() {
  m_configWriteTimer.reset();
  m_configWriteDue = false;
  setRoot(nullptr);
  m_config.reset();
  m_fileStatus.reset();
  m_internalVersion.reset();
}

}  // namespace dw::sync::internal

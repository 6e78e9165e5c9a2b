#include "dwkit/sync/sync_file_event.h"

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/sync/internal/event_checks.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {

namespace {

// A second file prints as its path, an absent one as the empty text.
std::string pathOf(const SyncFilePtr& file) {
  return file ? file->path() : std::string();
}

}  // namespace

SyncFileEvent::SyncFileEvent(std::string type, SyncFilePtr file)
    : EventBase(std::move(type), false, false), m_file(std::move(file)) {
  if (!m_file) {
    throw rt::InvalidArgumentError("File is null.");
  }
}

std::shared_ptr<rt::EventBase> SyncFileEvent::clone() const {
  return std::make_shared<SyncFileEvent>(type(), m_file);
}

std::string SyncFileEvent::toString() const {
  return rt::substitutePlaceholders("[SyncFileEvent type={0} file=\"{1}\"]", type(),
                                    m_file->path());
}

SyncFileProgressEvent::SyncFileProgressEvent(std::string type, SyncFilePtr file,
                                             double bytesCompleted, double bytesTotal)
    : SyncFileEvent(std::move(type), std::move(file)),
      m_bytesCompleted(bytesCompleted),
      m_bytesTotal(bytesTotal) {
  if (m_bytesCompleted < 0) {
    throw rt::InvalidArgumentError("Bytes completed is less than 0.");
  }
  if (m_bytesTotal < 0) {
    throw rt::InvalidArgumentError("Bytes total is less than 0.");
  }
  if (m_bytesCompleted > m_bytesTotal) {
    SyncEngineLogger::warn("Bytes completed is greater than bytes total.");
  }
}

std::shared_ptr<rt::EventBase> SyncFileProgressEvent::clone() const {
  return std::make_shared<SyncFileProgressEvent>(type(), file(), m_bytesCompleted, m_bytesTotal);
}

std::string SyncFileProgressEvent::toString() const {
  return rt::substitutePlaceholders(
      "[SyncFileProgressEvent type={0} file=\"{1}\" bytesCompleted={2} bytesTotal={3}]", type(),
      file()->path(), m_bytesCompleted, m_bytesTotal);
}

SyncFileConflictEvent::SyncFileConflictEvent(std::string type, SyncFilePtr file,
                                             SyncFilePtr renamedFile)
    : SyncFileEvent(std::move(type), std::move(file)), m_renamedFile(std::move(renamedFile)) {}

std::shared_ptr<rt::EventBase> SyncFileConflictEvent::clone() const {
  return std::make_shared<SyncFileConflictEvent>(type(), file(), m_renamedFile);
}

std::string SyncFileConflictEvent::toString() const {
  return rt::substitutePlaceholders(
      "[SyncFileConflictEvent type={0} file=\"{1}\" renamedFile=\"{2}\"]", type(), file()->path(),
      pathOf(m_renamedFile));
}

SyncFileMoveEvent::SyncFileMoveEvent(std::string type, SyncFilePtr file, SyncFilePtr movedFile)
    : SyncFileEvent(std::move(type), std::move(file)), m_movedFile(std::move(movedFile)) {}

std::shared_ptr<rt::EventBase> SyncFileMoveEvent::clone() const {
  return std::make_shared<SyncFileMoveEvent>(type(), file(), m_movedFile);
}

std::string SyncFileMoveEvent::toString() const {
  return rt::substitutePlaceholders("[SyncFileMoveEvent type={0} file=\"{1}\" movedFile=\"{2}\"]",
                                    type(), file()->path(), pathOf(m_movedFile));
}

SyncFileErrorEvent::SyncFileErrorEvent(std::string type, SyncFilePtr file, int code,
                                       std::string message)
    : SyncFileEvent(std::move(type), std::move(file)), m_code(code), m_message(std::move(message)) {
  internal::checkErrorFields(m_code, m_message);
}

std::shared_ptr<rt::EventBase> SyncFileErrorEvent::clone() const {
  return std::make_shared<SyncFileErrorEvent>(type(), file(), m_code, m_message);
}

std::string SyncFileErrorEvent::toString() const {
  return rt::substitutePlaceholders(
      "[SyncFileErrorEvent type={0} file=\"{1}\" code={2} message=\"{3}\"]", type(), file()->path(),
      m_code, m_message);
}

}  // namespace dw::sync

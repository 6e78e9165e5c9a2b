#include "dwkit/sync/sync_file_stream.h"

#include <exception>
#include <utility>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {

SyncFileStream::SyncFileStream() {
  // The close notice belongs to this stream, but a listener before this one may destroy it.
  m_onClose = rt::makeListener(m_life.bind([this](const rt::EventPtr&) {
    // The notice is queued, so it can come after the stream was opened again: it then belongs
    // to an earlier open, whose close step already ran, and must not end the current one.
    if (isOpen()) {
      return;
    }
    try {
      closeStep();
    } catch (const std::exception&) {
      SyncEngineLogger::error(std::current_exception());
    }
  }));
}

SyncFileStream::~SyncFileStream() {
  try {
    close();
  } catch (const std::exception&) {
    SyncEngineLogger::error(std::current_exception());
  }
}

void SyncFileStream::open(const rt::File& /*file*/, std::string_view /*mode*/) {
  throw rt::InvalidOperationError("DEPRECATED: Please use openSyncFile()");
}

void SyncFileStream::openAsync(const rt::File& /*file*/, std::string_view /*mode*/) {
  throw rt::InvalidOperationError("DEPRECATED: Please use openSyncFileAsync()");
}

void SyncFileStream::openSyncFile(const SyncFilePtr& file, std::string_view mode) {
  openWith(file, mode, false);
}

void SyncFileStream::openSyncFileAsync(const SyncFilePtr& file, std::string_view mode) {
  openWith(file, mode, true);
}

void SyncFileStream::openWith(const SyncFilePtr& file, std::string_view mode, bool async) {
  if (!file) {
    throw rt::InvalidArgumentError("File is null.");
  }
  if (mode.empty()) {
    throw rt::InvalidArgumentError("File mode is null.");
  }
  // A stream open before is closed here rather than silently by the platform open, so that its
  // writes are reported.
  if (isOpen() || m_file) {
    close();
  }
  addEventListener(rt::IoEventType::CLOSE, m_onClose);
  m_file = file;
  m_fileMode = std::string(mode);
  try {
    if (async) {
      // The platform stream's own open, not the refusing override above.
      FileStream::openAsync(*file->file(), mode);
    } else {
      FileStream::open(*file->file(), mode);
    }
  } catch (...) {
    forget();
    throw;
  }
  if (!isOpen()) {
    // An asynchronous open that failed: its "ioError" notice is on its way, and with nothing
    // opened nothing can be written, so nothing is reported.
    forget();
  }
}

void SyncFileStream::forget() {
  m_file.reset();
  m_fileMode.clear();
  removeEventListener(rt::IoEventType::CLOSE, m_onClose);
}

void SyncFileStream::close() {
  FileStream::close();
  closeStep();
}

void SyncFileStream::closeStep() {
  if (!m_file || m_fileMode.empty()) {
    return;
  }
  SyncFilePtr file = std::exchange(m_file, nullptr);
  const std::string mode = std::exchange(m_fileMode, {});
  removeEventListener(rt::IoEventType::CLOSE, m_onClose);
  if (mode == rt::FileMode::APPEND || mode == rt::FileMode::UPDATE || mode == rt::FileMode::WRITE) {
    SyncEngine::instance().notifyChanged(file);
  }
}

}  // namespace dw::sync

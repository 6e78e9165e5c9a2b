// A byte stream on the file of a sync-file handle: the platform stream's reading and writing,
// plus the local-change report. Closing a stream that was open for writing ("write", "append"
// or "update") reports the handle to the engine, which marks the file pending upload (or in
// conflict) and asks for a sync job; a read stream reports nothing.
//
// clang-format off
//   dw::sync::SyncFileStream stream;
//   stream.openSyncFile(dw::sync::SyncFile::create("/notes.txt"), dw::rt::FileMode::WRITE);
//   stream.writeUTFBytes("hello");
//   stream.close();                       // the file is now "unsynchronized_upload"
// clang-format on
//
// The plain opens on a platform file are refused. Each open reports at most once: at `close`,
// at the close notice of an asynchronous open, at a new open, or when the stream is destroyed
// open. Loop thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/sync/sync_file.h"

namespace dw::sync {

class SyncFileStream : public rt::FileStream {
 public:
  SyncFileStream();
  // Closes an open stream, with its report (a failed report is logged at ERROR).
  ~SyncFileStream() override;

  // Refused: throw InvalidOperationError "DEPRECATED: Please use openSyncFile()" and
  // "DEPRECATED: Please use openSyncFileAsync()".
  void open(const rt::File& file, std::string_view mode) override;
  void openAsync(const rt::File& file, std::string_view mode) override;

  // Open the handle's file in `mode` (one of rt::FileMode), closing (and reporting) a stream
  // open before. Throw InvalidArgumentError "File is null." or "File mode is null." (empty
  // mode), then the platform stream's errors, after which nothing is remembered. The stream
  // keeps the handle until it is closed. Either way the stream then reads and writes as the
  // platform stream does; the asynchronous open reports a failure as a queued "ioError" notice
  // instead of throwing, remembers nothing then (so nothing is reported), and a stream opened
  // that way sends a queued "close" notice after its close.
  void openSyncFile(const SyncFilePtr& file, std::string_view mode);
  void openSyncFileAsync(const SyncFilePtr& file, std::string_view mode);

  // Closes the stream and runs the close step: a handle opened for writing is reported. Can
  // throw IoError "SyncEngine failed to write config." from the report, the stream closed.
  void close() override;

  // The handle and mode of the current open; null and empty when none.
  const SyncFilePtr& syncFile() const noexcept { return m_file; }
  const std::string& syncFileMode() const noexcept { return m_fileMode; }

 private:
  void openWith(const SyncFilePtr& file, std::string_view mode, bool async);
  // Drops the remembered handle and mode and stops listening to the close notice.
  void forget();
  void closeStep();

  SyncFilePtr m_file;
  std::string m_fileMode;
  rt::ListenerHandle m_onClose;
  rt::LifeGuard m_life;  // last: dies first
};

}  // namespace dw::sync

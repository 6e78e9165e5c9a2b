// The events about single files of the running job: started, completed, created, updated and
// deleted (`SyncFileEvent`), byte progress (`SyncFileProgressEvent`), conflict renames
// (`SyncFileConflictEvent`), moves (`SyncFileMoveEvent`) and failures (`SyncFileErrorEvent`).
// The engine sends each to the live handles of the file's path, then of its parent, then on
// itself. None bubbles or is cancelable; the fields are checked when the event is made and
// never change after. The events share their handles with whoever else holds them.
//
// clang-format off
//   auto event = std::make_shared<SyncFileMoveEvent>(SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED,
//                                                    source, destination);
// clang-format on
//
// A constructor accepts any type string. `clone` makes the copy through the constructor, so
// the checks (and the progress warning) run again.
#pragma once

#include <memory>
#include <string>

#include "dwkit/runtime/events/event_base.h"
#include "dwkit/sync/sync_file.h"

namespace dw::sync {

class SyncFileEvent : public rt::EventBase {
 public:
  static constexpr const char* SYNC_FILE_STARTED = "syncFileStarted";
  static constexpr const char* SYNC_FILE_COMPLETED = "syncFileCompleted";
  static constexpr const char* SYNC_FILE_CREATED = "syncFileCreated";
  static constexpr const char* SYNC_FILE_UPDATED = "syncFileUpdated";
  static constexpr const char* SYNC_FILE_DELETED = "syncFileDeleted";

  // Throws InvalidArgumentError "File is null." when `file` is null.
  SyncFileEvent(std::string type, SyncFilePtr file);

  // The handle of the item (the source of a move, the file in conflict).
  const SyncFilePtr& file() const noexcept { return m_file; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncFileEvent type=... file="path"]
  std::string toString() const override;

 private:
  SyncFilePtr m_file;
};

class SyncFileProgressEvent : public SyncFileEvent {
 public:
  static constexpr const char* SYNC_FILE_PROGRESS = "syncFileProgress";

  // Byte counts of the item's transfer. Throws InvalidArgumentError "File is null.", then
  // "Bytes completed is less than 0.", then "Bytes total is less than 0."; a count that is not
  // a number passes. More completed than total is accepted with a warning in the sync log.
  SyncFileProgressEvent(std::string type, SyncFilePtr file, double bytesCompleted,
                        double bytesTotal);

  double bytesCompleted() const noexcept { return m_bytesCompleted; }
  double bytesTotal() const noexcept { return m_bytesTotal; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncFileProgressEvent type=... file="path" bytesCompleted=... bytesTotal=...]
  std::string toString() const override;

 private:
  double m_bytesCompleted;
  double m_bytesTotal;
};

class SyncFileConflictEvent : public SyncFileEvent {
 public:
  static constexpr const char* SYNC_FILE_CONFLICT_STARTED = "syncFileConflictStarted";
  static constexpr const char* SYNC_FILE_CONFLICT_COMPLETED = "syncFileConflictCompleted";

  // `renamedFile`: the copy made under the conflict suffix; absent in the started event.
  SyncFileConflictEvent(std::string type, SyncFilePtr file, SyncFilePtr renamedFile = nullptr);

  const SyncFilePtr& renamedFile() const noexcept { return m_renamedFile; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncFileConflictEvent type=... file="path" renamedFile="path"]; absent prints "".
  std::string toString() const override;

 private:
  SyncFilePtr m_renamedFile;
};

class SyncFileMoveEvent : public SyncFileEvent {
 public:
  static constexpr const char* SYNC_FILE_MOVE_STARTED = "syncFileMoveStarted";
  static constexpr const char* SYNC_FILE_MOVE_COMPLETED = "syncFileMoveCompleted";

  // `movedFile`: the destination; absent in the started event.
  SyncFileMoveEvent(std::string type, SyncFilePtr file, SyncFilePtr movedFile = nullptr);

  const SyncFilePtr& movedFile() const noexcept { return m_movedFile; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncFileMoveEvent type=... file="path" movedFile="path"]; absent prints "".
  std::string toString() const override;

 private:
  SyncFilePtr m_movedFile;
};

class SyncFileErrorEvent : public SyncFileEvent {
 public:
  static constexpr const char* SYNC_FILE_ERROR = "syncFileError";

  // Throws InvalidArgumentError "File is null.", then "Error code is null." for code 0, then
  // "Message is null." for an empty message.
  SyncFileErrorEvent(std::string type, SyncFilePtr file, int code, std::string message);

  int code() const noexcept { return m_code; }
  const std::string& message() const noexcept { return m_message; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncFileErrorEvent type=... file="path" code=... message="..."]
  std::string toString() const override;

 private:
  int m_code;
  std::string m_message;
};

}  // namespace dw::sync

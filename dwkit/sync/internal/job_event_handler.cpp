/*
 * Turns one library notice at a time into engine state and events: `handle` wraps `dispatch`,
 * which logs the notice, reads its level as a JSON object and picks the method for its event code.
 * An item start pushes its file on the engine's item stack and an item finish pops it, so nested
 * items pair last in, first out. Listeners run synchronously and can change the engine between two
 * steps, so the order of flags and events matters. `setStatus` changes a file's status and
 * schedules the write; `endJob` clears what a job left open and flushes it.
 */
#include "dwkit/sync/internal/job_event_handler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/sync/internal/logged_call.h"
#include "dwkit/sync/internal/sync_root.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_error.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_engine_logger.h"
#include "dwkit/sync/sync_extension.h"
#include "dwkit/sync/sync_file_activity.h"
#include "dwkit/sync/sync_file_event.h"
#include "dwkit/sync/sync_file_status.h"

namespace dw::sync::internal {
namespace {

constexpr const char* TAG = "syncExtensionStatusHandler";

// The error events refuse an empty message; a library error without a text carries this one.
constexpr const char* NO_MESSAGE = "The sync library gave no error message.";

// The analysis of a job reports 0 to 49, its transfer 50 to 100.
constexpr int ANALYSIS_END = 50;

using Status = SyncFileStatus;
using Activity = SyncFileActivity;

// The event code of a notice: its code text as a decimal integer (white space around it
// allowed); a text that is no number gives 0, as the library's own readers do. Absent for a
// number too large to be any code.
std::optional<std::int64_t> eventCode(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  // `from_chars` reads a minus sign but no plus sign, so one leading plus is cut here and "+4"
  // reads as 4.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow is told apart from the other errors: a number of 23 digits gives absent, which
  // `dispatch` reports as unknown, while "abc" gives 0 and is handled as the code 0.
  if (error == std::errc::result_out_of_range) {
    return std::nullopt;
  }
  // The whole text must be read, so "4x" gives 0 and not 4.
  if (error != std::errc() || end != text.data() + text.size()) {
    return 0;
  }
  return value;
}

// A payload number that is a whole number from 0 to 2^32 - 1 (actions, sides); absent otherwise.
std::optional<std::uint32_t> smallWholeNumber(const rt::Value* value) {
  if (value == nullptr || !value->isNumber()) {
    return std::nullopt;
  }
  const double number = value->toNumber();
  // These tests must come before the cast, because casting a double that the target type cannot
  // hold is undefined. 1.5, -1 and 4294967296 all give absent, as do NaN and the infinities.
  if (!std::isfinite(number) || number != std::trunc(number) || number < 0 ||
      number > 4294967295.0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

// The text under `key`, or "" when it is missing or no text.
std::string textOf(const rt::Value& payload, std::string_view key) {
  const rt::Value* value = payload.find(key);
  return value != nullptr && value->isString() ? value->asString() : std::string();
}

std::string messageOrDefault(const std::string& message) {
  return message.empty() ? std::string(NO_MESSAGE) : message;
}

// Records a file status that does not fit the notice. The number inside `warning` tells which
// branch met it; handling goes on after the line is logged.
void warnStatus(std::string_view warning, const std::string& status,
                const std::string& noticeText) {
  SyncEngineLogger::warn(TAG, warning, status, "with event", noticeText);
}

// An empty optional compares unequal to each constant, so an item whose action is missing or
// unreadable counts neither as a transfer nor, in the callers, as a conflict rename.
bool isTransferAction(std::optional<std::uint32_t> action) {
  return action == SyncExtension::ACTION_UNKNOWN || action == SyncExtension::ACTION_COPYNEW ||
         action == SyncExtension::ACTION_OVERWRITE || action == SyncExtension::ACTION_DELETE ||
         action == SyncExtension::ACTION_MOVE;
}

}  // namespace

// Whatever is thrown out of `dispatch` skips the steps that were still to come, so a method whose
// later step must run regardless catches for itself, as `onItemStarted` does for its push and
// `onJobFinished` for its write.
void JobEventHandler::handle(const rt::StatusReportEvent& notice) {
  try {
    dispatch(notice);
  } catch (...) {
    // A listener's exception or a failed configuration write ends this notice's handling; it
    // never reaches the loop.
    SyncEngineLogger::error(TAG, std::current_exception());
  }
}

void JobEventHandler::dispatch(const rt::StatusReportEvent& notice) {
  const std::string noticeText = notice.toString();
  SyncEngineLogger::debug(TAG, noticeText);
  if (!m_engine.isInitialized()) {
    SyncEngineLogger::warn(TAG, "engine not initialized", noticeText);
    return;
  }

  // An empty level keeps this empty object, so that the lookups in the methods below simply find
  // nothing. A level that is not JSON at all drops the notice instead.
  rt::Value payload = rt::Value::object();
  if (!notice.level().empty()) {
    try {
      payload = rt::parseJson(notice.level());
    } catch (const std::exception&) {
      SyncEngineLogger::error(std::current_exception());
      return;
    }
    if (!payload.isObject()) {
      // Nothing can be read from it; the codes that need no payload still count.
      SyncEngineLogger::warn(TAG, "payload is not an object", noticeText);
      payload = rt::Value::object();
    }
  }

  const std::optional<std::int64_t> code = eventCode(notice.code());
  // An absent code becomes -1, which ends in the default branch; the log line there shows the
  // code's own text, not the -1.
  switch (code.value_or(-1)) {
    case SyncExtension::EVENT_ERROR:
      onError(payload);
      break;
    case SyncExtension::EVENT_JOB_STARTED:
      onJobStarted();
      break;
    case SyncExtension::EVENT_JOB_PROGRESS:
      onJobProgress(payload);
      break;
    case SyncExtension::EVENT_JOB_FINISHED:
      onJobFinished();
      break;
    case SyncExtension::EVENT_ITEM_STARTED:
      onItemStarted(payload, noticeText);
      break;
    case SyncExtension::EVENT_ITEM_PROGRESS:
      onItemProgress(payload);
      break;
    case SyncExtension::EVENT_ITEM_FINISHED:
      onItemFinished(payload, noticeText);
      break;
    case SyncExtension::EVENT_LIST_CHANGED_FILES:
      onChangedFiles(payload);
      break;
    default:
      SyncEngineLogger::error(TAG, "unknown event code", notice.code());
      break;
  }
}

// --- job notices ----------------------------------------------------------------------------

void JobEventHandler::onError(const rt::Value& payload) {
  const rt::Value* code = payload.find("code");
  if (code == nullptr || !code->isNumber() ||
      code->toNumber() != SyncEngineError::DWE_ASYNC_ERROR) {
    return;  // only the asynchronous job error ends the job
  }
  // On a started engine without a job, `setNeedsSynchronizing(true)` starts one at once. The wish
  // is therefore recorded while this job still counts as running, and the flags are settled before
  // `endJob` and the events, whose listeners then see an engine without a job.
  m_engine.setNeedsSynchronizing(true);
  m_engine.setIsSynchronizing(false);
  m_engine.setIsFailing(false);
  m_engine.setIsAborting(false);
  endJob();

  const std::string message = textOf(payload, "message");
  const std::string errorMessage = textOf(payload, "errorMessage");
  // The two texts have separate uses: `errorMessage` decides whether the engine stops, `message`
  // gives the event its code and text. With "HTTP code 401" in the first and "cannot connect to
  // host" in the second, the engine stops and the event carries 111.
  const int stopCode = SyncEngineError::gsMessageToCode(errorMessage);
  // This error ends the job without a job-finished notice, so a stop that was waiting for the
  // job's end has to be completed here.
  if (SyncEngineError::errorRequiresStopping(stopCode) || m_engine.isStopping()) {
    m_engine.setIsStarted(false);
  }
  m_engine.dispatchEvent(std::make_shared<SyncEngineErrorEvent>(
      SyncEngineErrorEvent::SYNC_ERROR, SyncEngineError::gsMessageToCode(message),
      messageOrDefault(message)));
  // No `synchronize` follows: the wish for a job stays recorded, but an error that persists does
  // not start one job after another.
  m_engine.sendEngineEvent(SyncEngineEvent::SYNC_ABORTED);
}

void JobEventHandler::onJobStarted() {
  m_engine.setIsSynchronizing(true);
  // A new job begins in its analysis, whatever state the job before it left.
  m_analysisComplete = false;
  m_engine.sendEngineEvent(SyncEngineEvent::SYNC_STARTED);
}

void JobEventHandler::onJobProgress(const rt::Value& payload) {
  const rt::Value* percent = payload.find("percentComplete");
  // NaN is refused here because clamping would let it through and its cast to int is undefined.
  if (percent == nullptr || !percent->isNumber() || std::isnan(percent->toNumber())) {
    SyncEngineLogger::warn(TAG, "job progress without percentComplete", rt::toJson(payload));
    return;
  }
  // Cut the fraction; any value beyond these bounds reports like the bound.
  const int p = static_cast<int>(std::clamp(std::trunc(percent->toNumber()), -1000.0, 1000.0));
  // Stays 0 through the analysis and for the notice that ends it. After that, 50 to 100 is spread
  // over 0 to 100: 60 gives 20, 75.5 is cut to 75 and gives 50, and 40 gives -20, which is held at
  // 0.
  int reported = 0;
  if (!m_analysisComplete) {
    // One notice of 50 or more ends the analysis for the rest of the job; a smaller percentage
    // later does not bring it back. A job whose first notice is already 80 still reports 0 once.
    if (p >= ANALYSIS_END) {
      m_engine.setDirectoryStatusSynchronized(true);
      m_analysisComplete = true;
      SyncEngineLogger::debug("Analysis complete.");
    }
  } else {
    reported = std::clamp((p - ANALYSIS_END) * 2, 0, 100);
  }
  const rt::Value* info = payload.find("info");
  // Stays absent, which differs from an empty text, when the payload has no text under "info".
  std::optional<std::string> infoText;
  if (info != nullptr && info->isString()) {
    infoText = info->asString();
  }
  m_engine.dispatchEvent(std::make_shared<SyncEngineProgressEvent>(
      SyncEngineProgressEvent::SYNC_PROGRESS, reported, std::move(infoText)));
}

void JobEventHandler::onJobFinished() {
  m_analysisComplete = false;
  if (m_engine.isAborting()) {
    // Read now because the flag is cleared below. A job that was failed must not start again at
    // once; one aborted for another reason may.
    const bool restart = !m_engine.isFailing();
    // Recorded while the job still counts as running, as in `onError`. A job started at this point
    // would run into the clearing of the flags and of the item stack that follows.
    m_engine.setNeedsSynchronizing(true);
    m_engine.setIsSynchronizing(false);
    m_engine.setIsFailing(false);
    m_engine.setIsAborting(false);
    endJob();
    m_engine.sendEngineEvent(SyncEngineEvent::SYNC_ABORTED);
    // Here the stop completes after the aborted event, so listeners get syncAborted before
    // engineStopped; in `onError` the engine stops first.
    if (m_engine.isStopping()) {
      m_engine.setIsStarted(false);
    }
    // After a stop `restart` is true as well, but the engine is no longer started by then and the
    // call starts no job.
    if (restart) {
      m_engine.synchronize();
    }
    return;
  }
  m_engine.setIsSynchronizing(false);
  // A listener of that change may have stopped the engine (or stopped and terminated it). The
  // job still ended well: its end is recorded and announced all the same, and only the
  // directory settling, which belongs to a started engine, is left out.
  if (!m_engine.isInitialized()) {
    return;
  }
  if (m_engine.isStarted()) {
    m_engine.setDirectoryStatusSynchronized(true);
  }
  try {
    // Its write carries the job's status changes too.
    m_engine.setLastSuccessfulSync(
        std::make_shared<const rt::Date>(rt::Runtime::current().loop().nowMs()));
  } catch (const rt::IoError&) {
    // The job did end well: its completion and the next job must not hang on the write.
    SyncEngineLogger::error(TAG, std::current_exception());
  }
  endJob();
  m_engine.sendEngineEvent(SyncEngineEvent::SYNC_COMPLETED);
  // Comes last because it may start the next job, which needs cleared flags and an empty item
  // stack. It does so when a change during this job asked for one; otherwise the engine waits for
  // a trigger.
  m_engine.synchronize();
}

// --- item notices ---------------------------------------------------------------------------

SyncFilePtr JobEventHandler::itemFile(const rt::Value& payload, const std::string& noticeText) {
  const rt::Value* path = payload.find("path");
  if (path == nullptr || !path->isString()) {
    SyncEngineLogger::error(TAG, "item without path", noticeText);
    // Null is an ordinary result for the callers: `onItemStarted` pushes it to hold the item's
    // place on the stack, and `onItemFinished` drops the item after popping.
    return nullptr;
  }
  try {
    return m_engine.createFile(path->asString());
  } catch (const rt::InvalidArgumentError& error) {
    // Not rooted, or climbing out of the tree: nothing outside it is ever touched.
    SyncEngineLogger::error(TAG, "item path refused", error.what(), noticeText);
    return nullptr;
  }
}

void JobEventHandler::onItemStarted(const rt::Value& payload, const std::string& noticeText) {
  // Every start is pushed, even one that cannot be acted on, so that each finish still pops
  // the start it belongs to.
  const SyncFilePtr file = itemFile(payload, noticeText);
  try {
    if (file) {
      const std::optional<std::uint32_t> action = smallWholeNumber(payload.find("action"));
      if (isTransferAction(action)) {
        // Status and activity change before the event goes out, so a listener of the start already
        // reads the new values from the file.
        startTransfer(file, smallWholeNumber(payload.find("side")), noticeText);
        m_engine.dispatchFileEvent(
            std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_STARTED, file));
        if (action == SyncExtension::ACTION_MOVE) {
          m_engine.dispatchFileEvent(
              std::make_shared<SyncFileMoveEvent>(SyncFileMoveEvent::SYNC_FILE_MOVE_STARTED, file));
        }
      } else if (action == SyncExtension::ACTION_CONFLICT_RENAME) {
        // A conflict rename sets no activity and sends no plain start event; its finish, in turn,
        // sends no plain completed event.
        setStatus(file, Status::UNSYNCHRONIZED_CONFLICT);
        m_engine.dispatchFileEvent(std::make_shared<SyncFileConflictEvent>(
            SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED, file));
      }
    }
  } catch (...) {
    // The listener that threw may also have terminated the engine, whose stack is then left alone.
    // Otherwise the start is pushed before the exception travels on to `handle`.
    if (m_engine.isInitialized()) {
      m_engine.fileStack().push_back(file);
    }
    throw;
  }
  m_engine.fileStack().push_back(file);
}

// The side is the one being written: remote means an upload, local a download. The status shown so
// far is then brought in line with that direction, for example from synchronized to pending upload
// when the remote side is written.
void JobEventHandler::startTransfer(const SyncFilePtr& file, std::optional<std::uint32_t> side,
                                    const std::string& noticeText) {
  const std::string shown = file->status();
  // Stays absent when the shown status is to be kept, as for a pending upload that is now being
  // uploaded.
  std::optional<std::string_view> status;
  std::string_view activity;
  if (side == SyncExtension::SIDE_REMOTE) {
    if (shown == Status::SYNCHRONIZED) {
      status = Status::UNSYNCHRONIZED_UPLOAD;
    } else if (shown == Status::UNSYNCHRONIZED_DOWNLOAD) {
      warnStatus("unexpected status 2", shown, noticeText);
      status = Status::UNSYNCHRONIZED_CONFLICT;
    } else if (shown == Status::UNSYNCHRONIZED_CONFLICT) {
      warnStatus("unexpected status 3", shown, noticeText);
    }
    activity = Activity::UPLOADING;
  } else if (side == SyncExtension::SIDE_LOCAL) {
    if (shown == Status::SYNCHRONIZED) {
      warnStatus("unexpected status 4", shown, noticeText);
      status = Status::UNSYNCHRONIZED_DOWNLOAD;
    } else if (shown == Status::UNSYNCHRONIZED_UPLOAD) {
      // The local side is about to be written although a local change was waiting for upload. If
      // the file is there, the two versions conflict; if it is gone, there is no local version to
      // keep and this is a plain download.
      status = file->exists() ? Status::UNSYNCHRONIZED_CONFLICT : Status::UNSYNCHRONIZED_DOWNLOAD;
    }
    activity = Activity::DOWNLOADING;
  } else {
    // Another side, or none, changes neither status nor activity; the caller still sends its start
    // event and pushes the file.
    return;
  }
  if (status) {
    setStatus(file, *status);
  }
  m_engine.setFileActivity(file, activity);
}

void JobEventHandler::onItemProgress(const rt::Value& payload) {
  const std::string noticeText = rt::toJson(payload);
  const SyncFilePtr file = itemFile(payload, noticeText);
  if (!file) {
    return;
  }
  const rt::Value* completed = payload.find("bytesCompleted");
  const rt::Value* total = payload.find("bytesTotal");
  if (completed == nullptr || !completed->isNumber() || total == nullptr || !total->isNumber()) {
    SyncEngineLogger::warn(TAG, "item progress without byte counts", noticeText);
    return;
  }
  std::shared_ptr<SyncFileProgressEvent> event;
  // Covers the construction alone, which refuses counts such as -1 of 10. Were the dispatch inside
  // as well, an InvalidArgumentError from a listener would be logged as a refused count.
  try {
    event = std::make_shared<SyncFileProgressEvent>(SyncFileProgressEvent::SYNC_FILE_PROGRESS, file,
                                                    completed->toNumber(), total->toNumber());
  } catch (const rt::InvalidArgumentError& error) {
    SyncEngineLogger::warn(TAG, "item progress refused", error.what(), noticeText);
    return;
  }
  m_engine.dispatchFileEvent(event);
}

void JobEventHandler::onItemFinished(const rt::Value& payload, const std::string& noticeText) {
  std::vector<SyncFilePtr>& stack = m_engine.fileStack();
  if (stack.empty()) {
    SyncEngineLogger::error(TAG, "item finished without item started", noticeText);
    return;
  }
  // Popped before the payload is looked at, so that a finish with an unusable path still uses up
  // its own start and the enclosing items keep their pairing.
  const SyncFilePtr source = std::move(stack.back());
  stack.pop_back();
  // The source comes from the stack, the destination from this notice. For a plain item both name
  // the same file; for a move or a conflict rename the destination is the new path.
  const SyncFilePtr destination = itemFile(payload, noticeText);
  if (!source || !destination) {
    SyncEngineLogger::error(TAG, "item finished dropped", noticeText);
    return;
  }

  const std::optional<std::uint32_t> action = smallWholeNumber(payload.find("action"));
  const std::optional<std::uint32_t> side = smallWholeNumber(payload.find("side"));
  const rt::Value* errorCode = payload.find("errorCode");
  if (errorCode == nullptr || !errorCode->isNumber()) {
    // Without a result the item cannot count as done: it is handled as failed.
    SyncEngineLogger::error(TAG, "item finished without errorCode", noticeText);
  }
  const bool success = errorCode != nullptr && errorCode->isNumber() &&
                       errorCode->toNumber() == SyncExtension::RET_OK;
  const std::string errorMessage = textOf(payload, "errorMessage");

  // The destination becomes synchronized whatever the result was. A failure counts against the
  // source alone, in `finishTransfer` below. The two existence checks only log.
  if (action == SyncExtension::ACTION_MOVE) {
    if (source->exists()) {
      SyncEngineLogger::error(TAG, "moved file source exists", source->path());
    }
    if (!destination->exists()) {
      SyncEngineLogger::error(TAG, "moved file destination does not exist", destination->path());
    }
    const std::string shown = destination->status();
    if (shown == Status::SYNCHRONIZED || shown == Status::UNSYNCHRONIZED_CONFLICT) {
      warnStatus("unexpected status 5", shown, noticeText);
    }
    setStatus(destination, Status::SYNCHRONIZED);
    m_engine.dispatchFileEvent(std::make_shared<SyncFileMoveEvent>(
        SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED, source, destination));
  }
  // A move is a transfer too and passes through here after its own event. An action that is
  // neither a transfer nor a conflict rename has no effect beyond the pop.
  if (isTransferAction(action)) {
    finishTransfer(source, action, side, success, errorMessage, noticeText);
  } else if (action == SyncExtension::ACTION_CONFLICT_RENAME) {
    finishConflictRename(source, destination, success, errorMessage, noticeText);
  }
}

void JobEventHandler::finishTransfer(const SyncFilePtr& source, std::optional<std::uint32_t> action,
                                     std::optional<std::uint32_t> side, bool success,
                                     const std::string& errorMessage,
                                     const std::string& noticeText) {
  m_engine.setFileActivity(source, Activity::NONE);
  const std::string shown = source->status();
  std::optional<std::string_view> status;
  // The result matters for a pending upload alone: it becomes synchronized on success and stays
  // pending on failure. A pending download becomes synchronized and a conflict becomes a pending
  // upload either way.
  if (shown == Status::SYNCHRONIZED) {
    warnStatus(success ? "unexpected status 6" : "unexpected status 7", shown, noticeText);
  } else if (shown == Status::UNSYNCHRONIZED_UPLOAD) {
    if (success) {
      status = Status::SYNCHRONIZED;
    }
  } else if (shown == Status::UNSYNCHRONIZED_DOWNLOAD) {
    status = Status::SYNCHRONIZED;
  } else if (shown == Status::UNSYNCHRONIZED_CONFLICT) {
    status = Status::UNSYNCHRONIZED_UPLOAD;
  }
  if (status) {
    setStatus(source, *status);
  }

  if (success) {
    // Stays null for a move and for the unknown action, which send the completed event alone.
    const char* type = nullptr;
    if (action == SyncExtension::ACTION_COPYNEW) {
      // A file created on the remote side need not be looked for here, so the check is limited to
      // the local side.
      if (side == SyncExtension::SIDE_LOCAL && !source->exists()) {
        SyncEngineLogger::error(TAG, "created file does not exist", source->path());
      }
      type = SyncFileEvent::SYNC_FILE_CREATED;
    } else if (action == SyncExtension::ACTION_OVERWRITE) {
      if (!source->exists()) {
        SyncEngineLogger::error(TAG, "updated file does not exist", source->path());
      }
      type = SyncFileEvent::SYNC_FILE_UPDATED;
    } else if (action == SyncExtension::ACTION_DELETE) {
      if (source->exists()) {
        SyncEngineLogger::error(TAG, "deleted file exists", source->path());
      }
      type = SyncFileEvent::SYNC_FILE_DELETED;
    }
    if (type != nullptr) {
      m_engine.dispatchFileEvent(std::make_shared<SyncFileEvent>(type, source));
    }
    m_engine.dispatchFileEvent(
        std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_COMPLETED, source));
    return;
  }

  const int code = SyncEngineError::gsMessageToCode(errorMessage);
  m_engine.dispatchFileEvent(std::make_shared<SyncFileErrorEvent>(
      SyncFileErrorEvent::SYNC_FILE_ERROR, source, code, messageOrDefault(errorMessage)));
  // Recorded while the job runs, so the job that tries the item again waits for this one to end.
  m_engine.setNeedsSynchronizing(true);
  m_engine.dispatchFileEvent(
      std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_COMPLETED, source));
  // A code that asked for both would stop the engine, as the branches exclude each other. Code 105
  // (a 401 answer) stops, 304 (no space left) fails the job, and 106 (file not found) lets it go
  // on.
  if (SyncEngineError::errorRequiresStopping(code)) {
    m_engine.stop();
  } else if (SyncEngineError::errorRequiresFailing(code)) {
    m_engine.fail();
  }
}

void JobEventHandler::finishConflictRename(const SyncFilePtr& source, const SyncFilePtr& copy,
                                           bool success, const std::string& errorMessage,
                                           const std::string& noticeText) {
  // Success splits the conflict in two: the original is to be downloaded and the renamed copy
  // uploaded. A failure leaves both statuses alone and reports its error on the copy.
  if (success) {
    if (source->status() != Status::UNSYNCHRONIZED_CONFLICT) {
      warnStatus("unexpected status 8", source->status(), noticeText);
    }
    setStatus(source, Status::UNSYNCHRONIZED_DOWNLOAD);
    if (copy->status() != Status::SYNCHRONIZED) {
      warnStatus("unexpected status 9", copy->status(), noticeText);
    }
    setStatus(copy, Status::UNSYNCHRONIZED_UPLOAD);
  } else {
    m_engine.dispatchFileEvent(std::make_shared<SyncFileErrorEvent>(
        SyncFileErrorEvent::SYNC_FILE_ERROR, copy, SyncEngineError::gsMessageToCode(errorMessage),
        messageOrDefault(errorMessage)));
  }
  // Needed after either result: the two files still have to be transferred, or the conflict is
  // still there. The completed event is sent for a failed rename as well.
  m_engine.setNeedsSynchronizing(true);
  m_engine.dispatchFileEvent(std::make_shared<SyncFileConflictEvent>(
      SyncFileConflictEvent::SYNC_FILE_CONFLICT_COMPLETED, source, copy));
}

// --- changed files --------------------------------------------------------------------------

void JobEventHandler::onChangedFiles(const rt::Value& payload) {
  const rt::Value* paths = payload.find("paths");
  if (paths == nullptr || !paths->isArray()) {
    SyncEngineLogger::error(TAG, "changed files without paths", rt::toJson(payload));
    return;
  }
  for (const rt::Value& path : paths->asArray()) {
    // One unusable entry is skipped and the rest of the list still counts.
    if (!path.isString()) {
      SyncEngineLogger::warn(TAG, "changed file path is not a text", rt::toJson(path));
      continue;
    }
    SyncFilePtr file;
    try {
      file = m_engine.createFile(path.asString());
    } catch (const rt::InvalidArgumentError& error) {
      SyncEngineLogger::warn(TAG, "changed file path refused", error.what(), path.asString());
      continue;
    }
    const std::string status = m_engine.getFileStatus(file.get());
    SyncEngineLogger::debug(TAG, "changed file", file->path(), status);
    // A file that already waits for something, such as an upload, keeps that status, and a path
    // with no file on disk is not marked.
    if (status == Status::SYNCHRONIZED && file->exists()) {
      setStatus(file, Status::UNSYNCHRONIZED_DOWNLOAD);
    }
  }
}

// --- status and the end of a job ----------------------------------------------------------

void JobEventHandler::setStatus(const SyncFilePtr& file, std::string_view status) {
  // An unchanged status returns before anything is scheduled, so repeated notices cause no
  // configuration write.
  if (m_engine.getFileStatus(file.get()) == status) {
    return;
  }
  // Written with the job's other changes: at most one configuration write per interval, and
  // always one at the job's end. Nothing here can fail on a full disk.
  m_engine.setFileStatus(file, status, false);
  m_engine.m_root->scheduleConfigWrite();
}

void JobEventHandler::endJob() {
  m_analysisComplete = false;
  // Items the library left open (an asynchronous error, a stop mid-item) are over with the job.
  std::vector<SyncFilePtr> open = std::exchange(m_engine.fileStack(), {});
  // Goes from the innermost item outwards, the order in which their finishes would have come. Null
  // entries are starts whose path was refused.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (*it) {
      // Wrapped for each file separately, so that trouble with one neither leaves the others
      // active nor keeps the flush below from running. The file's status is left for the next job
      // to settle.
      loggedCall([&] { m_engine.setFileActivity(*it, Activity::NONE); });
    }
  }
  m_engine.flushConfig();
}

}  // namespace dw::sync::internal

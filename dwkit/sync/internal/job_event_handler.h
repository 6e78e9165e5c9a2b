// The engine's state machine over the native sync library's job and item notices. The engine
// owns one and hands it every "status" notice that the sync bridge delivers while a job runs;
// the handler turns each notice into engine state (the job flags, progress, per-file status and
// activity, the item stack) and into the engine's job and file events, and decides whether the
// engine stops, fails the job or starts the next one.
//
// clang-format off
//   internal::JobEventHandler handler(engine);
//   handler.handle(notice);   // one "status" notice of the library
// clang-format on
//
// The notices are outside input: a level that is no JSON object, a key that is missing or of
// the wrong type, a path that is not rooted or climbs out of the tree is logged and dropped
// (or, for an item, handled as far as it can be without corrupting the item stack); nothing
// thrown while handling a notice leaves `handle`. Internal to the sync package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/text/value.h"
#include "dwkit/sync/sync_file.h"

namespace dw::sync {
class SyncEngine;
}

namespace dw::sync::internal {

class JobEventHandler final {
 public:
  // `engine` owns the handler and outlives it.
  explicit JobEventHandler(SyncEngine& engine) noexcept : m_engine(engine) {}

  // Handles one notice to its end. Events are sent synchronously, so the engine's listeners run
  // (and may call back into the engine) before it returns. Never throws: a failure on the way
  // (a listener's exception, a configuration write) is logged at ERROR.
  void handle(const rt::StatusReportEvent& notice);

  // Whether the running job has left its analysis (a progress of 50 or more came).
  bool analysisComplete() const noexcept { return m_analysisComplete; }

 private:
  void dispatch(const rt::StatusReportEvent& notice);
  void onError(const rt::Value& payload);
  void onJobStarted();
  void onJobProgress(const rt::Value& payload);
  void onJobFinished();
  void onItemStarted(const rt::Value& payload, const std::string& noticeText);
  void onItemProgress(const rt::Value& payload);
  void onItemFinished(const rt::Value& payload, const std::string& noticeText);
  void onChangedFiles(const rt::Value& payload);

  // The status and activity change of an item start other than a conflict rename.
  void startTransfer(const SyncFilePtr& file, std::optional<std::uint32_t> side,
                     const std::string& noticeText);
  // The part of an item finish shared by plain items and moves, for the item's source.
  void finishTransfer(const SyncFilePtr& source, std::optional<std::uint32_t> action,
                      std::optional<std::uint32_t> side, bool success,
                      const std::string& errorMessage, const std::string& noticeText);
  void finishConflictRename(const SyncFilePtr& source, const SyncFilePtr& copy, bool success,
                            const std::string& errorMessage, const std::string& noticeText);

  // The handle of the payload's sync-relative "path", or null (logged) when it is missing, no
  // text, or names no place inside the tree.
  SyncFilePtr itemFile(const rt::Value& payload, const std::string& noticeText);

  SyncEngine& m_engine;
  bool m_analysisComplete = false;
};

}  // namespace dw::sync::internal

// The notice side of our stand-in for the native sync library: how the library reports a job
// to its context, as "status" notices whose code is the event code in decimal and whose level
// is a JSON object. Each stand-in (the scripted one for tests, a folder-backed one) derives
// from this and says how a notice leaves it; the bridge queues the notices on the loop.
//
// clang-format off
//   library->emitJobStarted();
//   library->emitItemStarted("/a.psd", 1, 0);   // copy new, local side
//   library->emitItemFinished("/a.psd", 1, 0, 0, "");
//   library->emitJobFinished();
// clang-format on
//
// Safe from any thread when `sendStatus` is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dwkit/runtime/text/value.h"

namespace dw::standins {

class SyncLibraryNotices {
 public:
  // The identifier under which a stand-in library is registered.
  static constexpr const char* EXTENSION_ID = "ezo.com.orvell.dw.sync.SyncEngine";

  // The library's notice codes.
  static constexpr int EVENT_ERROR = 0;
  static constexpr int EVENT_JOB_STARTED = 1;
  static constexpr int EVENT_JOB_PROGRESS = 2;
  static constexpr int EVENT_JOB_FINISHED = 3;
  static constexpr int EVENT_ITEM_STARTED = 4;
  static constexpr int EVENT_ITEM_PROGRESS = 5;
  static constexpr int EVENT_ITEM_FINISHED = 6;
  static constexpr int EVENT_LIST_CHANGED_FILES = 7;

  virtual ~SyncLibraryNotices() = default;

  // One notice: `eventCode` in decimal, `payload` as JSON ("" for a null payload).
  void emitNotice(int eventCode, const rt::Value& payload = rt::Value()) const;

  // Code 0 with "code", "message" and "errorMessage". Code 11 ends the job.
  void emitJobError(int code, const std::string& message, const std::string& errorMessage) const;
  // Codes 1 and 3, with an empty object.
  void emitJobStarted() const;
  void emitJobFinished() const;
  // Code 2 with "percentComplete" and "info".
  void emitJobProgress(double percentComplete, const std::string& info) const;
  // Code 4 with "path", "action" and "side".
  void emitItemStarted(const std::string& path, std::uint32_t action, std::uint32_t side) const;
  // Code 5 with "path", "bytesCompleted" and "bytesTotal".
  void emitItemProgress(const std::string& path, double bytesCompleted, double bytesTotal) const;
  // Code 6 with "path", "action", "side", "errorCode" (0 = success) and "errorMessage".
  void emitItemFinished(const std::string& path, std::uint32_t action, std::uint32_t side,
                        int errorCode, const std::string& errorMessage) const;
  // Code 7 with "paths", the paths changed in the cloud.
  void emitChangedFiles(const std::vector<std::string>& paths) const;

 protected:
  // Hands one status notice to the context.
  virtual void sendStatus(std::string code, std::string level) const = 0;
};

}  // namespace dw::standins

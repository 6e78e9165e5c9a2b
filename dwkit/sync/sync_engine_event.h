// The events through which the sync engine reports on itself and on the running job: started,
// stopped, job started, aborted and completed (`SyncEngineEvent`), errors
// (`SyncEngineErrorEvent`) and progress (`SyncEngineProgressEvent`). All are sent on the engine,
// never bubble and are not cancelable; their fields are checked when they are made and never
// change after.
//
// clang-format off
//   engine.dispatchEvent(std::make_shared<SyncEngineErrorEvent>(
//       SyncEngineErrorEvent::SYNC_ERROR, SyncEngineError::DWE_ASYNC_ERROR, message));
// clang-format on
//
// A constructor accepts any type string. `clone` makes the copy through the constructor, so
// the checks run again.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dwkit/runtime/events/event_base.h"

namespace dw::sync {

class SyncEngineEvent : public rt::EventBase {
 public:
  static constexpr const char* ENGINE_STARTED = "engineStarted";
  static constexpr const char* ENGINE_STOPPED = "engineStopped";
  static constexpr const char* SYNC_STARTED = "syncStarted";
  static constexpr const char* SYNC_ABORTED = "syncAborted";
  static constexpr const char* SYNC_COMPLETED = "syncCompleted";

  explicit SyncEngineEvent(std::string type);

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncEngineEvent type=...]
  std::string toString() const override;
};

class SyncEngineErrorEvent : public SyncEngineEvent {
 public:
  static constexpr const char* SYNC_ERROR = "syncError";

  // `code` is a code of SyncEngineError, `message` the error text. Throws InvalidArgumentError
  // "Error code is null." for code 0, then "Message is null." for an empty message.
  SyncEngineErrorEvent(std::string type, int code, std::string message);

  int code() const noexcept { return m_code; }
  const std::string& message() const noexcept { return m_message; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncEngineErrorEvent type=... code=... message="..."]
  std::string toString() const override;

 private:
  int m_code;
  std::string m_message;
};

class SyncEngineProgressEvent : public SyncEngineEvent {
 public:
  static constexpr const char* SYNC_PROGRESS = "syncProgress";

  // `percentComplete` from 0 to 100; `info` the library's progress text as it came, or absent.
  // Throws InvalidArgumentError "Percent complete is less than 0." / "Percent complete is
  // greater than 100.".
  SyncEngineProgressEvent(std::string type, int percentComplete,
                          std::optional<std::string> info = std::nullopt);

  int percentComplete() const noexcept { return m_percentComplete; }
  const std::optional<std::string>& info() const noexcept { return m_info; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncEngineProgressEvent type=... percentComplete=... info=...]; an absent info is null.
  std::string toString() const override;

 private:
  int m_percentComplete;
  std::optional<std::string> m_info;
};

}  // namespace dw::sync

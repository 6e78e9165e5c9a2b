// The notices of the runtime's asynchronous I/O: HTTP requests (HttpLoader) and asynchronous
// file operations and streams (File, FileStream).
//
// clang-format off
//   loader.addEventListener(HttpStatusEvent::HTTP_STATUS, makeListener([](const EventPtr& e) {
//     int status = static_cast<HttpStatusEvent&>(*e).status();
//   }));
// clang-format on
//
// Plain notices without fields are EventBase objects of the types in IoEventType.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/events/error_text_event.h"
#include "dwkit/runtime/events/event_base.h"

namespace dw::rt {

class File;

// Types of the notices that carry no field.
struct IoEventType {
  // An operation finished: a file operation, or an HTTP request with its whole answer.
  static constexpr const char* COMPLETE = "complete";
  // A pending asynchronous file operation was cancelled; the last notice of that operation.
  static constexpr const char* CANCEL = "cancel";
  // A stream opened asynchronously was closed.
  static constexpr const char* CLOSE = "close";
};

// "ioError": an operation failed; `text()` says why (never a token or a body).
class IoErrorEvent : public ErrorTextEvent {
 public:
  static constexpr const char* IO_ERROR = "ioError";
  explicit IoErrorEvent(std::string type = IO_ERROR, bool bubbles = false, bool cancelable = false,
                        std::string text = {});
  std::shared_ptr<EventBase> clone() const override;
  // [IoErrorEvent type=... bubbles=... cancelable=... text=...]
  std::string toString() const override;
};

// "securityError": the system refused an operation for lack of permission.
class SecurityErrorEvent : public ErrorTextEvent {
 public:
  static constexpr const char* SECURITY_ERROR = "securityError";
  explicit SecurityErrorEvent(std::string type = SECURITY_ERROR, bool bubbles = false,
                              bool cancelable = false, std::string text = {});
  std::shared_ptr<EventBase> clone() const override;
  // [SecurityErrorEvent type=... bubbles=... cancelable=... text=...]
  std::string toString() const override;
};

// "httpStatus": the status code of an HTTP answer, sent before its completion.
class HttpStatusEvent : public EventBase {
 public:
  static constexpr const char* HTTP_STATUS = "httpStatus";
  explicit HttpStatusEvent(std::string type = HTTP_STATUS, bool bubbles = false,
                           bool cancelable = false, int status = 0);
  int status() const noexcept { return m_status; }
  std::shared_ptr<EventBase> clone() const override;
  // [HttpStatusEvent type=... bubbles=... cancelable=... status=...]
  std::string toString() const override;

 private:
  int m_status;
};

// "directoryListing": the entries of an asynchronous directory listing. The event shares the
// entry objects with whoever keeps them.
class FileListEvent : public EventBase {
 public:
  static constexpr const char* DIRECTORY_LISTING = "directoryListing";
  explicit FileListEvent(std::string type = DIRECTORY_LISTING, bool bubbles = false,
                         bool cancelable = false, std::vector<std::shared_ptr<File>> files = {});
  const std::vector<std::shared_ptr<File>>& files() const noexcept { return m_files; }
  std::shared_ptr<EventBase> clone() const override;
  // [FileListEvent type=... bubbles=... cancelable=... files=<count>]
  std::string toString() const override;

 private:
  std::vector<std::shared_ptr<File>> m_files;
};

}  // namespace dw::rt

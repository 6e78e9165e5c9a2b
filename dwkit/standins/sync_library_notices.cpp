#include "dwkit/standins/sync_library_notices.h"

#include "dwkit/runtime/text/json.h"

namespace dw::standins {

void SyncLibraryNotices::emitNotice(int eventCode, const rt::Value& payload) const {
  sendStatus(std::to_string(eventCode), payload.isNull() ? std::string() : rt::toJson(payload));
}

void SyncLibraryNotices::emitJobError(int code, const std::string& message,
                                      const std::string& errorMessage) const {
  rt::Value payload = rt::Value::object();
  payload.set("code", code);
  payload.set("message", message);
  payload.set("errorMessage", errorMessage);
  emitNotice(EVENT_ERROR, payload);
}

void SyncLibraryNotices::emitJobStarted() const {
  emitNotice(EVENT_JOB_STARTED, rt::Value::object());
}

void SyncLibraryNotices::emitJobFinished() const {
  emitNotice(EVENT_JOB_FINISHED, rt::Value::object());
}

void SyncLibraryNotices::emitJobProgress(double percentComplete, const std::string& info) const {
  rt::Value payload = rt::Value::object();
  payload.set("percentComplete", percentComplete);
  payload.set("info", info);
  emitNotice(EVENT_JOB_PROGRESS, payload);
}

void SyncLibraryNotices::emitItemStarted(const std::string& path, std::uint32_t action,
                                         std::uint32_t side) const {
  rt::Value payload = rt::Value::object();
  payload.set("path", path);
  payload.set("action", action);
  payload.set("side", side);
  emitNotice(EVENT_ITEM_STARTED, payload);
}

void SyncLibraryNotices::emitItemProgress(const std::string& path, double bytesCompleted,
                                          double bytesTotal) const {
  rt::Value payload = rt::Value::object();
  payload.set("path", path);
  payload.set("bytesCompleted", bytesCompleted);
  payload.set("bytesTotal", bytesTotal);
  emitNotice(EVENT_ITEM_PROGRESS, payload);
}

void SyncLibraryNotices::emitItemFinished(const std::string& path, std::uint32_t action,
                                          std::uint32_t side, int errorCode,
                                          const std::string& errorMessage) const {
  rt::Value payload = rt::Value::object();
  payload.set("path", path);
  payload.set("action", action);
  payload.set("side", side);
  payload.set("errorCode", errorCode);
  payload.set("errorMessage", errorMessage);
  emitNotice(EVENT_ITEM_FINISHED, payload);
}

void SyncLibraryNotices::emitChangedFiles(const std::vector<std::string>& paths) const {
  rt::Value list = rt::Value::array();
  for (const auto& path : paths) {
    list.push(path);
  }
  rt::Value payload = rt::Value::object();
  payload.set("paths", std::move(list));
  emitNotice(EVENT_LIST_CHANGED_FILES, payload);
}

}  // namespace dw::standins

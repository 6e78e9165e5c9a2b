#include "dwkit/push/internal/native_notice_listener.h"

#include "dwkit/push/internal/push_log_route.h"
#include "dwkit/runtime/extensions/extension_error_event.h"
#include "dwkit/runtime/net/request_tracker.h"
#include "dwkit/runtime/events/status_report_event.h"

namespace dw::push::internal {

namespace {

// `body` as a listener that does nothing once `life` has ended and logs what it throws: a
// notice handler's failure never reaches the loop.
template <class F>
rt::ListenerHandle noticeListener(const rt::LifeGuard& life, F body) {
  return rt::makeListener(rt::bindLogged(life, &logPushError, std::move(body)));
}

}  // namespace

NativeNoticeListener::NativeNoticeListener(rt::ExtensionContext& context,
                                           std::function<void(const StatusNotice&)> onStatus,
                                           std::function<void(const std::string&)> onError)
    : m_context(context) {
  m_statusListener =
      noticeListener(m_life, [onStatus = std::move(onStatus)](const rt::EventPtr& event) {
        const auto* status = dynamic_cast<const rt::StatusReportEvent*>(event.get());
        if (status == nullptr) {
          return;
        }
        if (const std::optional<StatusNotice> notice = readStatusNotice(status->level())) {
          onStatus(*notice);
        }
      });
  m_errorListener =
      noticeListener(m_life, [onError = std::move(onError)](const rt::EventPtr& event) {
        const auto* error = dynamic_cast<const rt::ExtensionErrorEvent*>(event.get());
        onError(error != nullptr ? error->text() : std::string());
      });
  m_context.addEventListener(rt::StatusReportEvent::STATUS, m_statusListener);
  m_context.addEventListener(rt::ExtensionErrorEvent::ERROR, m_errorListener);
}

NativeNoticeListener::~NativeNoticeListener() {
  m_life.renew();  // a dispatch under way may still hold the listeners: silence them now
  m_context.removeEventListener(rt::StatusReportEvent::STATUS, m_statusListener);
  m_context.removeEventListener(rt::ExtensionErrorEvent::ERROR, m_errorListener);
}

}  // namespace dw::push::internal

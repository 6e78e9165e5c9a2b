// The push notifier for the native push extension in the form the other platform offers
// (manufacturer text "Orvell iOS"). That form's calls carry no application id. It registers with
// the platform's push service and turns the first three status notices into a registration, an
// unregistration and a change notice; every other notice is an unspecified error. It has no
// stored-token check, no back-off and no availability timer. The facade does not make it on
// its own; it is there for code that asks for it.
//
// clang-format off
//   auto notifier = std::make_unique<APNNotifier>(&facade, context);
//   notifier->registerNotifier();     // outcome later as status notice 1
// clang-format on
//
// The facade owns the notifier and the context and outlives it. The notifier listens to the
// context's notices until it is detached or dies. Loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "dwkit/push/notifiers/push_notifier.h"

namespace dw::push {

namespace internal {
class NativeNoticeListener;
struct StatusNotice;
}  // namespace internal

class APNNotifier : public PushNotifier {
 public:
  static constexpr std::int64_t APN_EVENT_REGISTERED = 1;
  static constexpr std::int64_t APN_EVENT_UNREGISTERED = 2;
  static constexpr std::int64_t APN_EVENT_NOTIFIED = 3;

  // Type "APN", mode MODE_PUSH; listens to `context`'s notices. Throws like the base for a
  // missing facade or context. Never logs, never calls native code.
  APNNotifier(rt::EventSender* facade, std::shared_ptr<rt::ExtensionContext> context);
  ~APNNotifier() override;

  // Calls the native register with the debug flag and the push pattern; the result is not
  // read, the outcome comes as a status notice.
  void registerNotifier(int sleepTime = 0) override;
  // Calls the native unregister with the debug flag; a refusal sends "pushError" code 1.
  void unregister() override;
  // Nothing: this notifier reports no availability.
  void checkAvailability() override;
  // Stops the notice listening.
  void detach() override;

 private:
  void onStatusNotice(const internal::StatusNotice& notice);

  std::unique_ptr<internal::NativeNoticeListener> m_notices;
};

}  // namespace dw::push

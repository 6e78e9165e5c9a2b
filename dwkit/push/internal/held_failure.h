// Holds back the failure of an outside call (a listener that throws, a facade that cannot
// subscribe) until the steps after it have run: the caller still gets the failure, and no step
// is skipped because of it.
//
//   internal::HeldFailure failure;
//   failure.run([&] { dispatchPushNotificationEvent(PushNotificationEvent::NOTIFIED); });
//   if (!life.alive()) return;       // a listener may also have ended the caller
//   startPolling();
//   failure.rethrow();                // the first failure held, if any
//
// Loop thread only.
#pragma once

#include <exception>

namespace dw::push::internal {

class HeldFailure {
 public:
  // Runs `step`; keeps the first exception it throws.
  template <class F>
  void run(F&& step) {
    try {
      step();
    } catch (...) {
      if (!m_error) {
        m_error = std::current_exception();
      }
    }
  }

  // Throws the exception held, if any.
  void rethrow() const {
    if (m_error) {
      std::rethrow_exception(m_error);
    }
  }

 private:
  std::exception_ptr m_error;
};

}  // namespace dw::push::internal

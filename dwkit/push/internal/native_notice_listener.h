// How a push notifier hears the native push extension: it listens to the context's "status"
// notices (read as the extension's JSON; a notice that is not JSON or holds no "response" is
// dropped) and "error" notices (their text), and hands each to the notifier. An exception of a
// handler is logged, never reaching the loop.
//
// clang-format off
//   internal::NativeNoticeListener m_notices{context,
//       [this](const StatusNotice& n) { ... }, [this](const std::string& text) { ... }};
// clang-format on
//
// Listening ends with the listener's destruction (an owner that detaches early destroys it), so
// handlers may capture their owner's `this` while the owner holds the listener. The context must
// outlive the listener. Loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dwkit/push/internal/native_values.h"
#include "dwkit/runtime/extensions/extension_context.h"
#include "dwkit/runtime/loop/life_guard.h"

namespace dw::push::internal {

class NativeNoticeListener {
 public:
  NativeNoticeListener(rt::ExtensionContext& context,
                       std::function<void(const StatusNotice&)> onStatus,
                       std::function<void(const std::string&)> onError);
  ~NativeNoticeListener();
  NativeNoticeListener(const NativeNoticeListener&) = delete;
  NativeNoticeListener& operator=(const NativeNoticeListener&) = delete;

 private:
  rt::ExtensionContext& m_context;
  rt::ListenerHandle m_statusListener;
  rt::ListenerHandle m_errorListener;
  rt::LifeGuard m_life;  // last: its death silences the listeners first
};

}  // namespace dw::push::internal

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
// Listening ends with the listener's destruction, so handlers may capture their owner's `this`
// when the listener is its member. The context must outlive the listener. Loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dwkit/push/internal/native_values.h"
#include "dwkit/runtime/extensions/extension_context.h"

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
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  rt::ListenerHandle m_statusListener;
  rt::ListenerHandle m_errorListener;
};

}  // namespace dw::push::internal

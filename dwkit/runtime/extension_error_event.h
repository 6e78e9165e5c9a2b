// The "error" event of a native-extension context: a native part's error notice, carrying its
// text. Queued on the loop like every notice of the bridge.
#pragma once

#include <string>

#include "dwkit/runtime/event_base.h"

namespace dw::rt {

class ExtensionErrorEvent : public EventBase {
 public:
  static constexpr const char* ERROR = "error";

  explicit ExtensionErrorEvent(std::string type, bool bubbles = false, bool cancelable = false,
                               std::string text = {});

  // The native part's error text.
  const std::string& text() const noexcept { return m_text; }

  std::shared_ptr<EventBase> clone() const override;
  // [ExtensionErrorEvent type=... bubbles=... cancelable=... text=...]
  std::string toString() const override;

 private:
  std::string m_text;
};

}  // namespace dw::rt

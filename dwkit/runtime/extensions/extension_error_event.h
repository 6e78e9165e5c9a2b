// The "error" event of a native-extension context: a native part's error notice, carrying its
// text. Queued on the loop like every notice of the bridge.
#pragma once

#include <string>

#include "dwkit/runtime/events/error_text_event.h"

namespace dw::rt {

class ExtensionErrorEvent : public ErrorTextEvent {
 public:
  static constexpr const char* ERROR = "error";

  explicit ExtensionErrorEvent(std::string type, bool bubbles = false, bool cancelable = false,
                               std::string text = {});

  // Its text() is the native part's error text, as the part gave it.

  std::shared_ptr<EventBase> clone() const override;
  // [ExtensionErrorEvent type=... bubbles=... cancelable=... text=...]
  std::string toString() const override;
};

}  // namespace dw::rt

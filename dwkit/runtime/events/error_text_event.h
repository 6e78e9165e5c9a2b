// The common part of the events that report a failure by a text: IoErrorEvent,
// SecurityErrorEvent and ExtensionErrorEvent. It holds the text and prints the event in the one
// form they share; each kind keeps its own type constant, clone and class name.
//
// clang-format off
//   if (auto* failed = dynamic_cast<const dw::rt::ErrorTextEvent*>(event.get())) {
//     log(failed->text());
//   }
// clang-format on
//
// The text says why something failed; those who make these events never put a token, a
// password or a request body in it.
#pragma once

#include <string>
#include <string_view>

#include "dwkit/runtime/events/event_base.h"

namespace dw::rt {

class ErrorTextEvent : public EventBase {
 public:
  // Why the operation failed.
  const std::string& text() const noexcept { return m_text; }

 protected:
  ErrorTextEvent(std::string type, bool bubbles, bool cancelable, std::string text);

  // "[<className> type=... bubbles=... cancelable=... text=...]", for the kinds' toString.
  std::string describe(std::string_view className) const;

 private:
  std::string m_text;
};

}  // namespace dw::rt

// The "status" event: two texts, a code and a level. The native bridges deliver the native
// parts' notices in it (the level then holds JSON); the push facade uses it for its own
// subscription notices.
//
// clang-format off
//   sender.dispatchEvent(std::make_shared<StatusReportEvent>(StatusReportEvent::STATUS, false,
//                                                            false, "Registration", "..."));
// clang-format on
#pragma once

#include <string>

#include "dwkit/runtime/events/event_base.h"

namespace dw::rt {

class StatusReportEvent : public EventBase {
 public:
  static constexpr const char* STATUS = "status";

  explicit StatusReportEvent(std::string type, bool bubbles = false, bool cancelable = false,
                             std::string code = {}, std::string level = {});

  const std::string& code() const noexcept { return m_code; }
  const std::string& level() const noexcept { return m_level; }

  // A new StatusReportEvent with the same type, flags, code and level.
  std::shared_ptr<EventBase> clone() const override;
  // [StatusReportEvent type=... bubbles=... cancelable=... code=... level=...]
  std::string toString() const override;

 private:
  std::string m_code;
  std::string m_level;
};

}  // namespace dw::rt

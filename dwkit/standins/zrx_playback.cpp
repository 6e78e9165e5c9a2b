#include "dwkit/standins/zrx_playback.h"

#include "dwkit/runtime/text/value.h"

namespace dw::standins {

ZRXPlaybackEvent::ZRXPlaybackEvent(std::string type, std::string state, double playheadTime)
    : rt::EventBase(std::move(type)), m_state(std::move(state)), m_playheadTime(playheadTime) {}

std::shared_ptr<rt::EventBase> ZRXPlaybackEvent::clone() const {
  return std::make_shared<ZRXPlaybackEvent>(type(), m_state, m_playheadTime);
}

std::string ZRXPlaybackEvent::toString() const {
  return "[ZRXPlaybackEvent type=" + type() + " state=" + m_state +
         " playheadTime=" + rt::numberToString(m_playheadTime) + "]";
}

void ZRXPlayback::changeState(std::string state, double playheadTime) {
  m_state = std::move(state);
  m_playheadTime = playheadTime;
  dispatchEvent(std::make_shared<ZRXPlaybackEvent>(STATE_CHANGE, m_state, m_playheadTime));
}

void ZRXPlayback::complete() {
  m_state = "stopped";
  dispatchEvent(std::make_shared<ZRXPlaybackEvent>(COMPLETE, m_state, m_playheadTime));
}

}  // namespace dw::standins

// Our model of the runtime's stock video-playback component: a display node that plays one
// video from a source address and tells its listeners when its state changes and when the
// video completes. Only what automatic media tracking reads of it is modelled.
//
// clang-format off
//   auto video = std::make_shared<ZRXPlayback>();
//   video->setSource("https://cdn.example/intro.mp4");
//   video->setTotalTime(120);
//   video->changeState(ZRXPlayback::PLAYING, 0);  // a "stateChange" ZRXPlaybackEvent
//   video->complete();                             // a "complete" ZRXPlaybackEvent
// clang-format on
//
// States are texts ("playing", "stopped", "paused", "buffering", "rewinding", "seeking",
// "loading" and others); times are seconds. Notices go out synchronously. Loop thread only.
#pragma once

#include <memory>
#include <string>

#include "dwkit/measurement/tallymeter_module_media_players.h"
#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/events/event_sender.h"

namespace dw::standins {

// A notice of the component: its type, the state after the change and the playhead time.
class ZRXPlaybackEvent : public rt::EventBase, public measurement::MediaStateNotice {
 public:
  ZRXPlaybackEvent(std::string type, std::string state, double playheadTime);
  std::string state() const override { return m_state; }
  double playheadTime() const override { return m_playheadTime; }
  std::shared_ptr<rt::EventBase> clone() const override;
  // [ZRXPlaybackEvent type=... state=... playheadTime=...]
  std::string toString() const override;

 private:
  std::string m_state;
  double m_playheadTime;
};

class ZRXPlayback : public rt::DisplayObjectContainer, public measurement::MediaPlaybackComponent {
 public:
  // Whether cue points of the named kind are enabled; the component alone carries this member.
  bool isCuePointEnabled() const override { return m_cuePointsEnabled; }

  std::string state() const override { return m_state; }
  double playheadTime() const override { return m_playheadTime; }
  void setPlayheadTime(double seconds) { m_playheadTime = seconds; }
  // The video's length in seconds.
  double totalTime() const override { return m_totalTime; }
  void setTotalTime(double seconds) { m_totalTime = seconds; }
  // The source address (newer interface) and the content path (older interface).
  std::string source() const override { return m_source; }
  void setSource(std::string source) { m_source = std::move(source); }
  std::string contentPath() const override { return m_contentPath; }
  void setContentPath(std::string path) { m_contentPath = std::move(path); }

  // Moves to `state` at `playheadTime` and dispatches a "stateChange" notice before returning.
  void changeState(std::string state, double playheadTime);
  // Dispatches a "complete" notice before returning; the state becomes "stopped".
  void complete();

 private:
  bool m_cuePointsEnabled = true;
  std::string m_state = "stopped";
  double m_playheadTime = 0;
  double m_totalTime = 0;
  std::string m_source;
  std::string m_contentPath;
};

}  // namespace dw::standins

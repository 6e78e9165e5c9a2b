// Our model of an embedded third-party video player as the app embeds it in the display tree,
// reduced to what automatic media tracking reads of it. Two interface generations exist:
// - the newer one is a node that hands out named modules (`getModule`): "experience" (ready
//   state, the player's stage) and "videoPlayer" (the playing interface);
// - the older one is a node that is itself the playing interface and carries a menu member
//   (`showBrightcoveMenu`).
//
// clang-format off
//   auto node = std::make_shared<EmbeddedPlayer>(EmbeddedPlayer::Interface::Modules);
//   auto experience = std::make_shared<EmbeddedPlayerModule>();
//   experience->setReady(true);
//   node->setModule("experience", experience);
//   node->setModule("videoPlayer", videoPlayer);
//   videoPlayer->setCurrentVideo(video);   // {"id": 42, "length": 90000}
//   videoPlayer->setPlaying(true);
//   videoPlayer->notify("videoStart", 0);  // listeners get an EmbeddedPlayerEvent
// clang-format on
//
// State is set by the host (or a test); notices go out synchronously through `notify`. Loop
// thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dwkit/measurement/tallymeter_module_media_players.h"
#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/text/value.h"

namespace dw::standins {

// A notice of the embedded player: its type ("videoStart", "progress", ...) and the playhead
// position it carries (absent when it carries none).
class EmbeddedPlayerEvent : public rt::EventBase, public measurement::MediaPositionNotice {
 public:
  EmbeddedPlayerEvent(std::string type, rt::Value position = {});
  rt::Value position() const override { return m_position; }
  std::shared_ptr<rt::EventBase> clone() const override;
  // [EmbeddedPlayerEvent type=... position=...]
  std::string toString() const override;

 private:
  rt::Value m_position;
};

// The playing interface: playing state, current video and position, and its notices.
class EmbeddedVideoPlayer : public rt::EventSender, public measurement::MediaVideoPlayer {
 public:
  // Whether the player plays now.
  bool isPlaying() const override { return m_playing; }
  void setPlaying(bool playing) { m_playing = playing; }
  // The current video, a table with "id" and "length" (milliseconds), or absent. The newer
  // interface calls it `getCurrentVideo`, the older one `getCurrentTitle`.
  rt::Value getCurrentVideo() const override { return m_video; }
  rt::Value getCurrentTitle() const override { return m_video; }
  void setCurrentVideo(rt::Value video) { m_video = std::move(video); }
  // The playhead in seconds.
  double getVideoPosition() const override { return m_position; }
  void setVideoPosition(double seconds) { m_position = seconds; }
  // Dispatches an EmbeddedPlayerEvent of `type` with `position` to this player's listeners
  // before it returns.
  void notify(const std::string& type, rt::Value position = {});
  rt::EventSender& playerEvents() override { return *this; }

 private:
  bool m_playing = false;
  rt::Value m_video;
  double m_position = 0;
};

// A module of the newer interface. The "experience" module reports readiness (when it offers
// `getReady` at all); the "videoPlayer" module is the playing interface.
class EmbeddedPlayerModule : public EmbeddedVideoPlayer {
 public:
  // Whether the module offers `getReady`; false until `setReady` is called.
  bool offersGetReady() const override { return m_offersGetReady; }
  bool getReady() const override { return m_ready; }
  void setReady(bool ready) {
    m_offersGetReady = true;
    m_ready = ready;
  }

 private:
  bool m_offersGetReady = false;
  bool m_ready = false;
};

// The player's node in the display tree.
class EmbeddedPlayer : public rt::DisplayObjectContainer,
                       public EmbeddedVideoPlayer,
                       public measurement::MediaEmbeddedPlayer {
 public:
  enum class Interface { Modules, Menu };
  explicit EmbeddedPlayer(Interface kind) : m_kind(kind) {}

  // The newer interface's module lookup is there (`getModule`).
  bool hasGetModule() const override { return m_kind == Interface::Modules; }
  // The older interface's menu member is there (`showBrightcoveMenu`).
  bool hasShowBrightcoveMenu() const override { return m_kind == Interface::Menu; }
  // The module under `name`, or null (always null for the older interface).
  std::shared_ptr<measurement::MediaVideoPlayer> getModule(std::string_view name) const override;
  void setModule(const std::string& name, std::shared_ptr<EmbeddedPlayerModule> module);

 private:
  Interface m_kind;
  std::map<std::string, std::shared_ptr<EmbeddedPlayerModule>, std::less<>> m_modules;
};

}  // namespace dw::standins

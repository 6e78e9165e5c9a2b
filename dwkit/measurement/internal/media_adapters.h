// The media module's built-in adapters for automatic tracking: embedded players of two
// interface generations, the runtime's stock video-playback component and its network streams.
// Each recognises its kind of node, listens to the node's notices, gives the module a
// one-second monitor for the node and hands playback events to `autoEvent`. Not API.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/loop/timer.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt {
class DisplayObject;
}  // namespace dw::rt

namespace dw::standins {
class EmbeddedVideoPlayer;
class Rivulo;
class ZRXPlayback;
}  // namespace dw::standins

namespace dw::measurement {
class Tallymeter_Module_Media;
}  // namespace dw::measurement

namespace dw::measurement::internal {

// The player name the component adapter reports.
inline constexpr const char* ZRX_PLAYER_NAME = "Zorva ZRXPlayback";
// The player name the stream adapter reports.
inline constexpr const char* RIVULO_PLAYER_NAME = "Rivulo";

// A text that stands for one player object: media on the same player share it.
std::string playerIdOf(const void* player);

struct MediaAdapters {
  // What the module follows of one attached stream.
  struct StreamWatch {
    std::weak_ptr<standins::Rivulo> player;
    double firstTime = 0;
    bool playing = false;
    bool seeking = false;
    double seekStartTime = 0;
    std::unique_ptr<rt::Timer> seekCheck;
    std::unique_ptr<rt::Timer> firstTimeCheck;
    rt::ListenerHandle statusListener;
  };

  explicit MediaAdapters(Tallymeter_Module_Media& module) : m_module(module) {}
  ~MediaAdapters();

  // Each gives true when it took the node.
  bool attachEmbeddedPlayer(const std::shared_ptr<rt::DisplayObject>& node);
  bool attachPlayback(const std::shared_ptr<rt::DisplayObject>& node);
  bool attachStream(const std::shared_ptr<rt::DisplayObject>& node);

  // Whether the module's tracker selects the newer host generation (`zorvaQSVersion` above 2).
  bool newerGeneration() const;

 private:
  void handleEmbedded(standins::EmbeddedVideoPlayer* player, int code, double offset);
  void handlePlayback(standins::ZRXPlayback* component, int code, double offset);
  void handleStream(StreamWatch& watch, const rt::EventBase* notice, int code, double offset);
  rt::ListenerHandle guardedListener(rt::EventListener fn) const;

  Tallymeter_Module_Media& m_module;
  // The shared listeners, made for the first node of their kind.
  rt::ListenerHandle m_embeddedPlay;
  rt::ListenerHandle m_embeddedStop;
  rt::ListenerHandle m_embeddedClose;
  std::string m_embeddedPlayerName;
  rt::ListenerHandle m_playbackStateChange;
  rt::ListenerHandle m_playbackComplete;
  std::vector<std::unique_ptr<StreamWatch>> m_streams;
};

}  // namespace dw::measurement::internal

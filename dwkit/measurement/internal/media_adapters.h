// The media module's built-in adapters for automatic tracking: embedded players of two
// interface generations, the stock video-playback component and network streams, each
// recognised by the player interface its node implements (tallymeter_module_media_players.h).
// Each listens to the node's notices (registered weakly: the listeners live as long as the
// adapters hold them), gives the module a one-second monitor for the node and hands playback
// events to `autoEvent`. Not API.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/loop/timer.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt {
class DisplayObject;
}  // namespace dw::rt

namespace dw::measurement {
class MediaPlaybackComponent;
class MediaStream;
class MediaVideoPlayer;
class Tallymeter_Module_Media;
struct MediaRecord;
}  // namespace dw::measurement

namespace dw::measurement::internal {

// The player name the component adapter reports.
inline constexpr const char* ZRX_PLAYER_NAME = "Zorva ZRXPlayback";
// The player name the stream adapter reports.
inline constexpr const char* RIVULO_PLAYER_NAME = "Rivulo";

// A text that stands for one player object: media on the same player share it.
std::string playerIdOf(const void* player);

struct MediaAdapters {
  // What the module follows of one attached stream. Its callbacks are bound to its own guard:
  // once the watch is freed (the stream is gone, or the module is) none of them runs.
  struct StreamWatch {
    std::weak_ptr<rt::DisplayObject> node;
    MediaStream* stream = nullptr;  // the node's stream interface, valid while `node` lives
    // The stream as bindings see it (media.player.player), holding it weakly.
    std::shared_ptr<rt::ValueObject> object;
    std::string playerId;  // the id of the stream's media records (`playerIdOf`)
    double firstTime = 0;
    bool playing = false;
    bool seeking = false;
    double seekStartTime = 0;
    // The one pending seek check, and what it reports for.
    std::unique_ptr<rt::Timer> seekCheck;
    std::string seekName;
    std::string seekResource;
    std::unique_ptr<rt::Timer> firstTimeCheck;
    rt::ListenerHandle statusListener;
    rt::LifeGuard life;  // last: dies first
  };

  explicit MediaAdapters(Tallymeter_Module_Media& module) : m_module(module) {}
  ~MediaAdapters();

  // Each gives true when it took the node (a node taken before is taken again, once).
  bool attachEmbeddedPlayer(const std::shared_ptr<rt::DisplayObject>& node);
  bool attachPlayback(const std::shared_ptr<rt::DisplayObject>& node);
  bool attachStream(const std::shared_ptr<rt::DisplayObject>& node);

  // The module is let go: the players' listeners are dropped and the watches' timers stop.
  void retire();

  // The media record `record` is gone: a pending seek check of its player reports nothing.
  void mediaRemoved(const MediaRecord& record);

  // Whether the module's tracker selects the newer host generation (`zorvaQSVersion` above 2).
  bool newerGeneration() const;

  // Live stream watches.
  std::size_t streamWatchCount() const noexcept { return m_streams.size(); }

 private:
  void handleEmbedded(MediaVideoPlayer* player, int code, double offset);
  void handlePlayback(MediaPlaybackComponent* component, int code, double offset);
  void handleStream(StreamWatch& watch, const rt::EventBase* notice, int code, double offset);
  void startSeekCheck(StreamWatch& watch, const std::string& name, double length,
                      double audioDelay);
  static void cancelSeekCheck(StreamWatch& watch);
  void freeStream(const StreamWatch* watch);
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

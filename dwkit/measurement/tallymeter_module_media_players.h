// What the media module's automatic tracking reads of players and network streams. The built-in
// adapters recognise a display node by the interface it implements and follow its notices:
//
// - an embedded video player: its node implements `MediaEmbeddedPlayer`; its playing interface
//   (`MediaVideoPlayer`, the node itself in the older generation, its "videoPlayer" module in the
//   newer one) sends the player's notices, those with a playhead carrying `MediaPositionNotice`;
// - the stock video-playback component: its node implements `MediaPlaybackComponent` and sends
//   "stateChange" and "complete" notices carrying `MediaStateNotice`;
// - a network stream: its node implements `MediaStream` and sends "netStatus"
//   StatusReportEvents whose code is a "Rivulo.*" text. The platform's stream monitor
//   (`MediaStreamMonitor`, installed with `setFactory`) lists the live streams and announces new
//   ones with a notice carrying `MediaStreamCreatedNotice`.
//
// The runtime's stand-ins implement these; so may a host's own player (or it brings its own
// adapter through `addAutoTrackHandler`). Notices are sent on the node's own EventSender (for an
// embedded player: on its playing interface's `playerEvents`). Loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt {
class DisplayObject;
}  // namespace dw::rt

namespace dw::measurement {

// The playing interface of an embedded video player.
class MediaVideoPlayer {
 public:
  virtual ~MediaVideoPlayer() = default;
  // Whether the player plays now.
  virtual bool isPlaying() const = 0;
  // The current video, a table with "id" and "length" (milliseconds), or absent; the newer
  // generation calls it `getCurrentVideo`, the older one `getCurrentTitle`.
  virtual rt::Value getCurrentVideo() const = 0;
  virtual rt::Value getCurrentTitle() const = 0;
  // The playhead in seconds.
  virtual double getVideoPosition() const = 0;
  // Where the player's notices are sent.
  virtual rt::EventSender& playerEvents() = 0;
  // Whether the player offers `getReady` at all (the newer generation's "experience" module
  // does), and whether it is ready. Neither by default.
  virtual bool offersGetReady() const { return false; }
  virtual bool getReady() const { return false; }
};

// The display node of an embedded video player.
class MediaEmbeddedPlayer {
 public:
  virtual ~MediaEmbeddedPlayer() = default;
  // The newer generation's module lookup is there (`getModule`).
  virtual bool hasGetModule() const = 0;
  // The older generation's menu member is there (`showBrightcoveMenu`); such a node implements
  // `MediaVideoPlayer` itself.
  virtual bool hasShowBrightcoveMenu() const = 0;
  // The module under `name` ("experience", "videoPlayer"), or null.
  virtual std::shared_ptr<MediaVideoPlayer> getModule(std::string_view name) const = 0;
};

// A player notice that carries a playhead position (absent when it carries none).
class MediaPositionNotice {
 public:
  virtual ~MediaPositionNotice() = default;
  virtual rt::Value position() const = 0;
};

// The stock video-playback component.
class MediaPlaybackComponent {
 public:
  static constexpr const char* STATE_CHANGE = "stateChange";
  static constexpr const char* COMPLETE = "complete";
  static constexpr const char* PLAYING = "playing";

  virtual ~MediaPlaybackComponent() = default;
  // The member only the component carries: whether cue points are enabled.
  virtual bool isCuePointEnabled() const = 0;
  virtual std::string state() const = 0;
  virtual double playheadTime() const = 0;
  // The video's length in seconds.
  virtual double totalTime() const = 0;
  // The source address (newer generation) and the content path (older generation).
  virtual std::string source() const = 0;
  virtual std::string contentPath() const = 0;
};

// A notice of the component: the state after the change and the playhead time.
class MediaStateNotice {
 public:
  virtual ~MediaStateNotice() = default;
  virtual std::string state() const = 0;
  virtual double playheadTime() const = 0;
};

// A network stream.
class MediaStream {
 public:
  static constexpr const char* NET_STATUS = "netStatus";

  virtual ~MediaStream() = default;
  // The information record: address ("uri"), resource name ("resourceName") and the metadata
  // table ("metaData"); absent while the stream has no resource.
  virtual rt::Value info() const = 0;
  // The playhead in seconds.
  virtual double time() const = 0;
};

// The new-stream notice of the stream monitor.
class MediaStreamCreatedNotice {
 public:
  virtual ~MediaStreamCreatedNotice() = default;
  virtual std::shared_ptr<rt::DisplayObject> createdStream() const = 0;
};

// The platform's stream monitor: the live streams, and a notice for each new one.
class MediaStreamMonitor {
 public:
  using Factory = std::function<std::shared_ptr<MediaStreamMonitor>()>;

  virtual ~MediaStreamMonitor() = default;
  // The live streams, oldest first.
  virtual std::vector<std::shared_ptr<rt::DisplayObject>> streams() const = 0;
  // Where the new-stream notices are sent, and their type.
  virtual rt::EventSender& monitorEvents() = 0;
  virtual std::string createdType() const = 0;

  // A new monitor from the installed factory, or null when the platform offers none (or the
  // factory fails).
  static std::shared_ptr<MediaStreamMonitor> create();
  // Installs the platform's factory; null removes it.
  static void setFactory(Factory factory);
};

}  // namespace dw::measurement

#include "dwkit/measurement/internal/media_adapters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "dwkit/measurement/internal/media_values.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_module_media.h"
#include "dwkit/measurement/tallymeter_module_media_players.h"
#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/display/display_object.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/events/status_report_event.h"

namespace dw::measurement::internal {

namespace {

constexpr std::int64_t FIRST_TIME_CHECK_MS = 500;
constexpr std::int64_t SEEK_CHECK_MS = 10;

using Module = Tallymeter_Module_Media;

bool isSet(const rt::Value& value) {
  return Tallymeter::isSet(value);
}

bool autoTrackOn(const Module& module) {
  return isSet(module.get("autoTrack"));
}

// The metadata entry `key` of a stream's information record, or the empty text.
rt::Value metadataEntry(const rt::Value& info, std::string_view key) {
  const rt::Value* metadata = info.find("metaData");
  if (metadata && isSet(*metadata)) {
    if (const rt::Value* value = metadata->find(key); value && !value->isNull())
      return *value;
  }
  return rt::Value("");
}

// The stream itself as bindings see it: its playhead ("time") and information record ("info"),
// read while the stream lives; absent once it is gone.
class StreamObject final : public rt::ValueObject {
 public:
  StreamObject(std::weak_ptr<rt::DisplayObject> node, MediaStream* stream)
      : m_node(std::move(node)), m_stream(stream) {}

  rt::Value member(std::string_view name) const override {
    if (m_node.expired())
      return {};
    if (name == "time")
      return m_stream->time();
    if (name == "info")
      return m_stream->info();
    return {};
  }

  // The stream's metadata entry by a key list: [key], or ["metaData", key] for the metadata
  // table's own entry; the empty text when there is none (or the stream is gone).
  rt::Value metadata(const std::vector<std::string>& keys) const {
    if (m_node.expired() || keys.empty())
      return rt::Value("");
    const rt::Value info = m_stream->info();
    const rt::Value* table = info.find("metaData");
    if (!table || !Tallymeter::isSet(*table))
      return rt::Value("");
    const rt::Value* entry = nullptr;
    if (keys.size() >= 2 && keys[0] == "metaData")
      entry = table->find(keys[1]);
    else
      entry = table->find(keys[0]);
    return entry && !entry->isNull() ? *entry : rt::Value("");
  }

 private:
  std::weak_ptr<rt::DisplayObject> m_node;
  MediaStream* m_stream;
};

// The player data of one stream notice: `player` (the stream itself) and `metadata`, a method
// of (key, second key = "") reading the stream's metadata; a binding such as
// {media.player.metadata(title)} calls it with the list of its arguments.
class StreamPlayerData final : public rt::ValueObject {
 public:
  explicit StreamPlayerData(std::shared_ptr<rt::ValueObject> stream) : m_stream(std::move(stream)) {}

  rt::Value member(std::string_view name) const override {
    return name == "player" ? rt::Value(m_stream) : rt::Value();
  }
  bool hasMethod(std::string_view name) const override { return name == "metadata"; }
  rt::Value callMethod(std::string_view name, const rt::Value::Array& args) override {
    if (name != "metadata" || args.empty())
      return {};
    std::vector<std::string> keys;
    if (args[0].isArray()) {
      for (const rt::Value& key : args[0].asArray())
        keys.push_back(key.isNull() ? std::string() : key.toString());
    } else {
      keys.push_back(args[0].isNull() ? std::string() : args[0].toString());
      if (args.size() > 1 && Tallymeter::isSet(args[1]))
        keys.push_back(args[1].toString());
    }
    return static_cast<const StreamObject&>(*m_stream).metadata(keys);
  }

 private:
  std::shared_ptr<rt::ValueObject> m_stream;  // a StreamObject
};

// What names a stream's resource: its address and resource name.
std::string resourceOf(const rt::Value& info) {
  auto text = [&info](const char* key) {
    const rt::Value* v = info.find(key);
    return v && !v->isNull() ? v->toString() : std::string();
  };
  return text("uri") + '\n' + text("resourceName");
}

}  // namespace

std::string playerIdOf(const void* player) {
  char text[32];
  std::snprintf(text, sizeof text, "[player %p]", player);
  return text;
}

MediaAdapters::~MediaAdapters() = default;

bool MediaAdapters::newerGeneration() const {
  const rt::Value& generation = m_module.tracker().get("zorvaQSVersion");
  return !generation.isNumber() || generation.toNumber() > 2;
}

rt::ListenerHandle MediaAdapters::guardedListener(rt::EventListener fn) const {
  return rt::makeListener(m_module.m_life.bind([fn = std::move(fn)](const rt::EventPtr& event) {
    if (!event)
      return;
    // A player's notice must not fail because of the tracking: contain and log.
    try {
      fn(event);
    } catch (const std::exception& e) {
      rt::Runtime::current().debug().write(std::string("Media tracking failed: ") + e.what());
    }
  }));
}

// --- embedded players --------------------------------------------------------------------------

bool MediaAdapters::attachEmbeddedPlayer(const std::shared_ptr<rt::DisplayObject>& node) {
  auto embedded = std::dynamic_pointer_cast<MediaEmbeddedPlayer>(node);
  if (!embedded || !(embedded->hasGetModule() || embedded->hasShowBrightcoveMenu()))
    return false;
  const bool newer = newerGeneration();
  std::shared_ptr<MediaVideoPlayer> player = std::dynamic_pointer_cast<MediaVideoPlayer>(node);
  if (newer && embedded->hasGetModule()) {
    auto experience = embedded->getModule("experience");
    if (experience && experience->offersGetReady() && experience->getReady())
      player = embedded->getModule("videoPlayer");
    else
      player = nullptr;
  }
  if (!player)
    return false;

  if (!m_embeddedPlay) {
    m_embeddedPlayerName = newer ? "Brightcove 3" : "Brightcove 2";
    m_embeddedPlay = guardedListener([this](const rt::EventPtr& event) {
      auto* target = dynamic_cast<MediaVideoPlayer*>(event->target());
      if (!target || !target->isPlaying())
        return;
      auto* notice = dynamic_cast<const MediaPositionNotice*>(event.get());
      rt::Value position = notice ? notice->position() : rt::Value();
      handleEmbedded(target, Module::EVENT_PLAY, position.isNumber() ? position.toNumber() : -1);
    });
    m_embeddedStop = guardedListener([this](const rt::EventPtr& event) {
      handleEmbedded(dynamic_cast<MediaVideoPlayer*>(event->target()), Module::EVENT_STOP, -1);
    });
    m_embeddedClose = guardedListener([this](const rt::EventPtr& event) {
      handleEmbedded(dynamic_cast<MediaVideoPlayer*>(event->target()), Module::EVENT_CLOSE, -1);
    });
  }
  rt::EventSender& notices = player->playerEvents();
  if (newer) {
    for (const char* type : {"videoProgress", "videoStart"})
      notices.addEventListener(type, m_embeddedPlay, false, 0, true);
    for (const char* type : {"videoStop", "startBuffering", "seek"})
      notices.addEventListener(type, m_embeddedStop, false, 0, true);
    notices.addEventListener("videoComplete", m_embeddedClose, false, 0, true);
  } else {
    for (const char* type : {"progress", "play"})
      notices.addEventListener(type, m_embeddedPlay, false, 0, true);
    for (const char* type : {"pause", "buffering", "scrubber", "seek"})
      notices.addEventListener(type, m_embeddedStop, false, 0, true);
    notices.addEventListener("mediaComplete", m_embeddedClose, false, 0, true);
  }
  std::weak_ptr<MediaVideoPlayer> weakPlayer = player;
  m_module.startMonitor({player, [this, weakPlayer] {
                           auto p = weakPlayer.lock();
                           if (p && p->isPlaying())
                             handleEmbedded(p.get(), Module::EVENT_MONITOR, -1);
                         },
                         {}});
  return true;
}

void MediaAdapters::handleEmbedded(MediaVideoPlayer* player, int code, double offset) {
  if (!autoTrackOn(m_module) || !player)
    return;
  const rt::Value video = newerGeneration() ? player->getCurrentVideo() : player->getCurrentTitle();
  if (!isSet(video) || !Tallymeter::isSet(video, "id"))
    return;
  std::string name = m_embeddedPlayerName + ":" + video.find("id")->toString();
  const rt::Value* lengthMs = video.find("length");
  double length = lengthMs ? numberOf(*lengthMs) / 1000 : std::nan("");
  if (offset < 0)
    offset = player->getVideoPosition();
  if (offset == 0 || std::isnan(offset))
    offset = 0;
  m_module.autoEvent(name, length, m_embeddedPlayerName, code, offset, 0, {}, -1, {},
                     playerIdOf(player));
}

// --- the stock video-playback component -------------------------------------------------------

bool MediaAdapters::attachPlayback(const std::shared_ptr<rt::DisplayObject>& node) {
  // Known by the interface: it carries the member only the component has (whatever it says).
  auto component = std::dynamic_pointer_cast<MediaPlaybackComponent>(node);
  if (!component)
    return false;
  if (!m_playbackStateChange) {
    m_playbackStateChange = guardedListener([this](const rt::EventPtr& event) {
      auto* notice = dynamic_cast<const MediaStateNotice*>(event.get());
      auto* target = dynamic_cast<MediaPlaybackComponent*>(event->target());
      if (!notice || !target)
        return;
      const std::string state = notice->state();
      int code = -1;
      if (state == MediaPlaybackComponent::PLAYING)
        code = Module::EVENT_PLAY;
      else if (state == "stopped" || state == "paused" || state == "buffering" ||
               state == "rewinding" || state == "seeking")
        code = Module::EVENT_STOP;
      if (code >= 0)
        handlePlayback(target, code, notice->playheadTime());
    });
    m_playbackComplete = guardedListener([this](const rt::EventPtr& event) {
      handlePlayback(dynamic_cast<MediaPlaybackComponent*>(event->target()), Module::EVENT_CLOSE,
                     -1);
    });
  }
  node->addEventListener(MediaPlaybackComponent::STATE_CHANGE, m_playbackStateChange, false, 0,
                        true);
  node->addEventListener(MediaPlaybackComponent::COMPLETE, m_playbackComplete, false, 0, true);
  std::weak_ptr<MediaPlaybackComponent> weakComponent = component;
  m_module.startMonitor({component, [this, weakComponent] {
                           auto c = weakComponent.lock();
                           if (c && c->state() == MediaPlaybackComponent::PLAYING)
                             handlePlayback(c.get(), Module::EVENT_MONITOR, -1);
                         },
                         {}});
  return true;
}

void MediaAdapters::handlePlayback(MediaPlaybackComponent* component, int code, double offset) {
  if (!autoTrackOn(m_module) || !component)
    return;
  std::string name = newerGeneration() ? component->source() : component->contentPath();
  if (offset == -1)
    offset = component->playheadTime();
  m_module.autoEvent(name, component->totalTime(), ZRX_PLAYER_NAME, code, offset, 0, {}, -1, {},
                     playerIdOf(component));
}

// --- network streams ---------------------------------------------------------------------------

bool MediaAdapters::attachStream(const std::shared_ptr<rt::DisplayObject>& node) {
  auto stream = std::dynamic_pointer_cast<MediaStream>(node);
  if (!stream)
    return false;
  // Watches of streams that are gone are freed; a stream watched already is not watched twice.
  std::erase_if(m_streams, [](const auto& w) { return w->node.expired(); });
  for (const auto& w : m_streams)
    if (w->node.lock() == node)
      return true;

  auto owned = std::make_unique<StreamWatch>();
  StreamWatch* watch = owned.get();
  watch->node = node;
  watch->stream = stream.get();
  watch->object = std::make_shared<StreamObject>(node, stream.get());
  watch->firstTime = stream->time();
  watch->playerId = playerIdOf(stream.get());
  m_streams.push_back(std::move(owned));

  watch->statusListener = guardedListener(watch->life.bind(
      [this, watch](const rt::EventPtr& event) { handleStream(*watch, event.get(), -1, -1); }));
  node->addEventListener(MediaStream::NET_STATUS, watch->statusListener, false, 0, true);

  // A stream that already plays when it is attached shows it by a moving playhead.
  watch->firstTimeCheck = std::make_unique<rt::Timer>(
      rt::Runtime::current().loop(), FIRST_TIME_CHECK_MS,
      m_module.m_life.bind(watch->life.bind([this, watch] {
        watch->firstTimeCheck->stop();
        if (watch->node.expired())
          return;
        if (!watch->playing && watch->stream->time() != watch->firstTime)
          handleStream(*watch, nullptr, Module::EVENT_PLAY, -1);
      })));
  watch->firstTimeCheck->start();

  m_module.startMonitor({node,
                         watch->life.bind([this, watch] {
                           if (watch->playing)
                             handleStream(*watch, nullptr, Module::EVENT_MONITOR, -1);
                         }),
                         watch->life.bind([this, watch] { freeStream(watch); })});
  return true;
}

void MediaAdapters::freeStream(const StreamWatch* watch) {
  // Never inside one of the watch's own timer ticks: only the node monitor calls this.
  std::erase_if(m_streams, [watch](const auto& w) { return w.get() == watch; });
}

void MediaAdapters::retire() {
  // The players hold the listeners weakly: dropping the handles ends the registrations.
  m_embeddedPlay.reset();
  m_embeddedStop.reset();
  m_embeddedClose.reset();
  m_playbackStateChange.reset();
  m_playbackComplete.reset();
  for (const auto& watch : m_streams) {
    watch->statusListener.reset();
    cancelSeekCheck(*watch);
    if (watch->firstTimeCheck)
      watch->firstTimeCheck->stop();
  }
}

void MediaAdapters::mediaRemoved(const MediaRecord& record) {
  for (const auto& watch : m_streams)
    if (!watch->node.expired() && watch->playerId == record.playerID) {
      cancelSeekCheck(*watch);
      watch->seeking = false;
    }
}

void MediaAdapters::cancelSeekCheck(StreamWatch& watch) {
  // Stopped, not destroyed: this may run inside the check's own tick.
  if (watch.seekCheck)
    watch.seekCheck->stop();
}

void MediaAdapters::startSeekCheck(StreamWatch& watch, const std::string& name, double length,
                                   double audioDelay) {
  cancelSeekCheck(watch);
  const rt::Value info = watch.stream->info();
  watch.seekName = name;
  watch.seekResource = resourceOf(info);
  StreamWatch* w = &watch;
  watch.seekCheck = std::make_unique<rt::Timer>(
      rt::Runtime::current().loop(), SEEK_CHECK_MS,
      m_module.m_life.bind(watch.life.bind([this, w, length, audioDelay] {
        if (w->node.expired() || resourceOf(w->stream->info()) != w->seekResource) {
          // The stream is gone or plays another resource: this seek has nothing to report.
          cancelSeekCheck(*w);
          w->seeking = false;
          return;
        }
        const double time = w->stream->time();
        if (time == w->seekStartTime)
          return;
        cancelSeekCheck(*w);
        w->seeking = false;
        // Silent while automatic tracking is off, like every notice of the stream.
        if (!autoTrackOn(m_module))
          return;
        // The seek ends in play: the watch's monitor follows the stream again.
        w->playing = true;
        void* stream = w->stream;
        const std::string name = w->seekName;
        m_module.autoEvent(name, length, RIVULO_PLAYER_NAME, Module::EVENT_PLAY, time - audioDelay,
                           0, {}, -1, {}, playerIdOf(stream));
      })));
  watch.seekCheck->start();
}

void MediaAdapters::handleStream(StreamWatch& watch, const rt::EventBase* notice, int code,
                                 double offset) {
  if (!autoTrackOn(m_module) || watch.node.expired())
    return;
  MediaStream& stream = *watch.stream;
  const rt::Value info = stream.info();
  if (!isSet(info) || !(Tallymeter::isSet(info, "uri") || Tallymeter::isSet(info, "resourceName")))
    return;

  const rt::Value playerData(std::make_shared<StreamPlayerData>(watch.object));
  const rt::Value* metadata = info.find("metaData");

  // The name: the metadata's media name or title, else the address and resource name.
  rt::Value name = metadataEntry(info, "mediaName");
  if (name.isString() && name.asString().empty())
    name = metadataEntry(info, "title");
  if (name.isString() && name.asString().empty()) {
    std::string joined;
    const rt::Value* uri = info.find("uri");
    if (uri && isSet(*uri) && uri->toString() != "null")
      joined = uri->toString();
    const rt::Value* resource = info.find("resourceName");
    if (resource && isSet(*resource) && resource->toString() != "null")
      joined += (joined.empty() ? "" : "/") + resource->toString();
    name = joined;
  }
  if (!isSet(name))
    return;

  const bool hasMetadata = metadata && isSet(*metadata);
  double length = -1;
  if (hasMetadata && Tallymeter::isSet(*metadata, "duration"))
    length = numberOf(*metadata->find("duration"));
  double audioDelay = 0;
  if (hasMetadata && metadata->find("audiodelay"))
    audioDelay = numberOf(*metadata->find("audiodelay"));
  if (std::isnan(audioDelay))
    audioDelay = 0;
  if (offset < 0)
    offset = stream.time() - audioDelay;
  if (std::isnan(offset) || offset == 0)
    offset = 0;

  bool seekStart = false;
  if (code < 0 && notice) {
    auto* status = dynamic_cast<const rt::StatusReportEvent*>(notice);
    const std::string statusCode = status ? status->code() : std::string();
    if (statusCode == "Rivulo.Unpause.Notify" || statusCode == "Rivulo.Play.Start") {
      code = Module::EVENT_PLAY;
    } else if (statusCode == "Rivulo.Pause.Notify") {
      code = Module::EVENT_STOP;
    } else if (statusCode == "Rivulo.Play.Stop") {
      code = !(length > 0) || std::trunc(offset) >= std::trunc(length) ? Module::EVENT_CLOSE
                                                                       : Module::EVENT_STOP;
    } else if (statusCode == "Rivulo.SeekStart.Notify") {
      cancelSeekCheck(watch);  // a new seek: the last one's check is over
      seekStart = true;
      if (!watch.seeking) {
        watch.seeking = true;
        watch.seekStartTime = stream.time();
        code = Module::EVENT_STOP;
      }
    } else if (statusCode == "Rivulo.Seek.Notify") {
      if (stream.time() != watch.seekStartTime) {
        cancelSeekCheck(watch);
        watch.seeking = false;
        code = Module::EVENT_PLAY;
      } else {
        // The playhead has not moved yet: report the play once it does.
        startSeekCheck(watch, name.toString(), length, audioDelay);
      }
    } else if (statusCode == "Rivulo.Play.Switch" || statusCode == "Rivulo.Play.Complete") {
      code = Module::EVENT_CLOSE;
    }
  }
  if (code < 0)
    return;
  if (code == Module::EVENT_PLAY) {
    watch.playing = true;
  } else if ((code == Module::EVENT_CLOSE || code == Module::EVENT_STOP) && !seekStart) {
    watch.playing = false;
    // A pause, stop or close of the stream ends the seek in progress and what its pending
    // check waited for: the next seek start reports its stop again.
    cancelSeekCheck(watch);
    watch.seeking = false;
  } else if (seekStart) {
    watch.playing = false;
  }
  m_module.autoEvent(name, length, RIVULO_PLAYER_NAME, code, offset, 0, {}, -1, playerData,
                     playerIdOf(&stream));
}

}  // namespace dw::measurement::internal

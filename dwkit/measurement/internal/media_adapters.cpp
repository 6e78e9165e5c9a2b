#include "dwkit/measurement/internal/media_adapters.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "dwkit/measurement/internal/media_values.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_module_media.h"
#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/standins/embedded_player.h"
#include "dwkit/standins/rivulo.h"
#include "dwkit/standins/zrx_playback.h"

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
  std::weak_ptr<Module*> alive = m_module.m_alive;
  return rt::makeListener([alive, fn = std::move(fn)](const rt::EventPtr& event) {
    if (alive.expired() || !event)
      return;
    // A player's notice must not fail because of the tracking: contain and log.
    try {
      fn(event);
    } catch (const std::exception& e) {
      rt::Runtime::current().debug().write(std::string("Media tracking failed: ") + e.what());
    }
  });
}

// --- embedded players --------------------------------------------------------------------------

bool MediaAdapters::attachEmbeddedPlayer(const std::shared_ptr<rt::DisplayObject>& node) {
  auto embedded = std::dynamic_pointer_cast<standins::EmbeddedPlayer>(node);
  if (!embedded || !(embedded->hasGetModule() || embedded->hasShowBrightcoveMenu()))
    return false;
  const bool newer = newerGeneration();
  std::shared_ptr<standins::EmbeddedVideoPlayer> player = embedded;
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
      auto* target = dynamic_cast<standins::EmbeddedVideoPlayer*>(event->target());
      if (!target || !target->isPlaying())
        return;
      auto* notice = dynamic_cast<const standins::EmbeddedPlayerEvent*>(event.get());
      double offset = notice && notice->position().isNumber() ? notice->position().toNumber() : -1;
      handleEmbedded(target, Module::EVENT_PLAY, offset);
    });
    m_embeddedStop = guardedListener([this](const rt::EventPtr& event) {
      handleEmbedded(dynamic_cast<standins::EmbeddedVideoPlayer*>(event->target()),
                     Module::EVENT_STOP, -1);
    });
    m_embeddedClose = guardedListener([this](const rt::EventPtr& event) {
      handleEmbedded(dynamic_cast<standins::EmbeddedVideoPlayer*>(event->target()),
                     Module::EVENT_CLOSE, -1);
    });
  }
  if (newer) {
    for (const char* type : {"videoProgress", "videoStart"})
      player->addEventListener(type, m_embeddedPlay);
    for (const char* type : {"videoStop", "startBuffering", "seek"})
      player->addEventListener(type, m_embeddedStop);
    player->addEventListener("videoComplete", m_embeddedClose);
  } else {
    for (const char* type : {"progress", "play"})
      player->addEventListener(type, m_embeddedPlay);
    for (const char* type : {"pause", "buffering", "scrubber", "seek"})
      player->addEventListener(type, m_embeddedStop);
    player->addEventListener("mediaComplete", m_embeddedClose);
  }
  std::weak_ptr<standins::EmbeddedVideoPlayer> weakPlayer = player;
  m_module.startMonitor({player, [this, weakPlayer] {
                           auto p = weakPlayer.lock();
                           if (p && p->isPlaying())
                             handleEmbedded(p.get(), Module::EVENT_MONITOR, -1);
                         }});
  return true;
}

void MediaAdapters::handleEmbedded(standins::EmbeddedVideoPlayer* player, int code, double offset) {
  if (!autoTrackOn(m_module) || !player)
    return;
  const rt::Value& video =
      newerGeneration() ? player->getCurrentVideo() : player->getCurrentTitle();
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
  auto component = std::dynamic_pointer_cast<standins::ZRXPlayback>(node);
  if (!component)
    return false;
  if (!m_playbackStateChange) {
    m_playbackStateChange = guardedListener([this](const rt::EventPtr& event) {
      auto* notice = dynamic_cast<const standins::ZRXPlaybackEvent*>(event.get());
      auto* target = dynamic_cast<standins::ZRXPlayback*>(event->target());
      if (!notice || !target || notice->state().empty())
        return;
      const std::string& state = notice->state();
      int code = -1;
      if (state == standins::ZRXPlayback::PLAYING)
        code = Module::EVENT_PLAY;
      else if (state == "stopped" || state == "paused" || state == "buffering" ||
               state == "rewinding" || state == "seeking")
        code = Module::EVENT_STOP;
      if (code >= 0)
        handlePlayback(target, code, notice->playheadTime());
    });
    m_playbackComplete = guardedListener([this](const rt::EventPtr& event) {
      handlePlayback(dynamic_cast<standins::ZRXPlayback*>(event->target()), Module::EVENT_CLOSE,
                     -1);
    });
  }
  component->addEventListener(standins::ZRXPlayback::STATE_CHANGE, m_playbackStateChange);
  component->addEventListener(standins::ZRXPlayback::COMPLETE, m_playbackComplete);
  std::weak_ptr<standins::ZRXPlayback> weakComponent = component;
  m_module.startMonitor({component, [this, weakComponent] {
                           auto c = weakComponent.lock();
                           if (c && c->state() == standins::ZRXPlayback::PLAYING)
                             handlePlayback(c.get(), Module::EVENT_MONITOR, -1);
                         }});
  return true;
}

void MediaAdapters::handlePlayback(standins::ZRXPlayback* component, int code, double offset) {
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
  auto stream = std::dynamic_pointer_cast<standins::Rivulo>(node);
  if (!stream)
    return false;
  auto owned = std::make_unique<StreamWatch>();
  StreamWatch* watch = owned.get();
  watch->player = stream;
  watch->firstTime = stream->time();
  m_streams.push_back(std::move(owned));

  // The watches live as long as the adapters, which live as long as the module; the guarded
  // listener drops notices once the module is gone.
  watch->statusListener = guardedListener(
      [this, watch](const rt::EventPtr& event) { handleStream(*watch, event.get(), -1, -1); });
  stream->addEventListener(standins::Rivulo::NET_STATUS, watch->statusListener);

  // A stream that already plays when it is attached shows it by a moving playhead.
  watch->firstTimeCheck = std::make_unique<rt::Timer>(
      rt::Runtime::current().loop(), FIRST_TIME_CHECK_MS, [watch, this] {
        watch->firstTimeCheck->stop();
        auto s = watch->player.lock();
        if (s && !watch->playing && s->time() != watch->firstTime)
          handleStream(*watch, nullptr, Module::EVENT_PLAY, -1);
      });
  watch->firstTimeCheck->start();

  m_module.startMonitor({stream, [this, watch] {
                           if (watch->playing)
                             handleStream(*watch, nullptr, Module::EVENT_MONITOR, -1);
                         }});
  return true;
}

void MediaAdapters::handleStream(StreamWatch& watch, const rt::EventBase* notice, int code,
                                 double offset) {
  auto stream = watch.player.lock();
  if (!autoTrackOn(m_module) || !stream)
    return;
  const rt::Value& info = stream->info();
  if (!isSet(info) || !(Tallymeter::isSet(info, "uri") || Tallymeter::isSet(info, "resourceName")))
    return;

  rt::Value playerData = rt::Value::object();
  playerData.set("player", playerIdOf(stream.get()));
  const rt::Value* metadata = info.find("metaData");
  playerData.set("metadata", metadata ? *metadata : rt::Value());

  // The name: the metadata's media name or title, else the address and resource name.
  rt::Value name = metadataEntry(info, "mediaName");
  if (name.isString() && name.asString().empty())
    name = metadataEntry(info, "title");
  if (name.isString() && name.asString().empty()) {
    std::string joined;
    const rt::Value& uri = *info.find("uri");
    if (isSet(uri) && uri.toString() != "null")
      joined = uri.toString();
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
    offset = stream->time() - audioDelay;
  if (std::isnan(offset) || offset == 0)
    offset = 0;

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
      if (!watch.seeking) {
        watch.seeking = true;
        watch.seekStartTime = stream->time();
        code = Module::EVENT_STOP;
      }
    } else if (statusCode == "Rivulo.Seek.Notify") {
      if (stream->time() != watch.seekStartTime) {
        watch.seeking = false;
        code = Module::EVENT_PLAY;
      } else {
        // The playhead has not moved yet: report the play once it does.
        StreamWatch* w = &watch;
        watch.seekCheck = std::make_unique<rt::Timer>(
            rt::Runtime::current().loop(), SEEK_CHECK_MS, [this, w, name, length, audioDelay] {
              auto s = w->player.lock();
              if (!s) {
                w->seekCheck->stop();
                return;
              }
              if (s->time() == w->seekStartTime)
                return;
              w->seekCheck->stop();
              w->seeking = false;
              m_module.autoEvent(name, length, RIVULO_PLAYER_NAME, Module::EVENT_PLAY,
                                 s->time() - audioDelay, 0, {}, -1, {}, playerIdOf(s.get()));
            });
        watch.seekCheck->start();
      }
    } else if (statusCode == "Rivulo.Play.Switch" || statusCode == "Rivulo.Play.Complete") {
      code = Module::EVENT_CLOSE;
    }
  }
  if (code < 0)
    return;
  if (code == Module::EVENT_PLAY)
    watch.playing = true;
  else if (code == Module::EVENT_CLOSE || code == Module::EVENT_STOP)
    watch.playing = false;
  m_module.autoEvent(name, length, RIVULO_PLAYER_NAME, code, offset, 0, {}, -1, playerData,
                     playerIdOf(stream.get()));
}

}  // namespace dw::measurement::internal

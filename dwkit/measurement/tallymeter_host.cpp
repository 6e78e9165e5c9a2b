// The tracker's place in the host: attachment to the display tree, `setInterface`, live
// preview, reflection and intervals on named members.
#include <exception>
#include <utility>

#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/measurement/tallymeter_module_media_players.h"
#include "dwkit/standins/kiln_classes.h"

namespace dw::measurement {

namespace {

// A static inside the function is built on first use, whatever the order of static initialisation.
// All trackers share this one name.
std::string& livePreviewClass() {
  static std::string name;
  return name;
}

}  // namespace

// --- attachment ----------------------------------------------------------------------------

void Tallymeter::setLivePreviewContainerClassName(std::string name) {
  // Works from the next attachment on: onAdded reads the name each time, and trackers already
  // attached keep their flag.
  livePreviewClass() = std::move(name);
}

const std::string& Tallymeter::livePreviewContainerClassName() {
  return livePreviewClass();
}

// Only the direct parent is compared, by exact class name, and an empty setting turns the
// comparison off. A match returns early, so the tracker is neither hidden nor given a movie.
// Nothing here clears m_livePreview, so a later move to another parent leaves it on.
void Tallymeter::onAdded() {
  const rt::DisplayObjectContainer* container = parent();
  const std::string& preview = livePreviewContainerClassName();
  if (container && !preview.empty() && container->qualifiedClassName() == preview) {
    m_livePreview = true;
    return;
  }
  setVisible(false);
  setMovie(root());
}

void Tallymeter::setInterface(const rt::Value& host) {
  if (!isSet(host))
    return;
  // The order decides: for a host with root 0 and a usable "_root", isSet rejects the first and
  // the second becomes the movie. With neither set, the host itself does.
  for (const char* member : {"root", "_root"}) {
    if (isSet(host, member)) {
      set("movie", *host.find(member));
      return;
    }
  }
  set("movie", host);
}

void Tallymeter::setInterface(const std::shared_ptr<rt::DisplayObject>& host) {
  if (!host)
    return;
  if (host->parent()) {
    // An object has a root only while it hangs in a tree.
    setMovie(host->root());
    return;
  }
  // A player host is reached through the media module's player interfaces, which the
  // platform's players (here the stand-ins) implement.
  auto* player = dynamic_cast<MediaEmbeddedPlayer*>(host.get());
  // Two casts for two interfaces: one reaches the modules, the other carries the event waited for
  // below.
  auto* playing = dynamic_cast<MediaVideoPlayer*>(host.get());
  if (!player || !playing || !player->hasGetModule()) {
    setMovie(host.get());
    return;
  }
  // A module that offers getStage but returns null ends the call with the movie unchanged and no
  // listener added.
  std::shared_ptr<MediaVideoPlayer> experience = player->getModule("experience");
  if (experience && experience->offersGetStage()) {
    if (const std::shared_ptr<rt::DisplayObject> stage = experience->getStage())
      setMovie(stage.get());
    return;
  }
  if (m_interfaceHost.get() == host.get())
    return;  // already waiting for this player
  // Weak both ways: the player does not keep the tracker's listener alive, nor the tracker the
  // player.
  m_interfaceHost = rt::DisplayObjectRef(host.get());
  std::weak_ptr<rt::DisplayObject> weak = host;
  // The registration below is weak, so this member is what holds the listener. It is a single
  // slot: waiting for another player replaces it.
  m_interfaceListener = rt::makeListener(m_life.bind([this, weak](const rt::EventPtr&) {
    if (std::shared_ptr<rt::DisplayObject> ready = weak.lock()) {
      guarded("setInterface", [&] {
        // Cleared before the retry. Otherwise a player that still has no stage would count as
        // already waited for, and no new listener would be added.
        m_interfaceHost = rt::DisplayObjectRef();
        setInterface(ready);
      });
    }
  }));
  playing->playerEvents().addEventListener(MediaEmbeddedPlayer::COMPLETE, m_interfaceListener,
                                           false, 0, true);
}

// --- reflection ----------------------------------------------------------------------------

std::optional<Tallymeter::ClassRef> Tallymeter::getClass(std::string_view name) noexcept {
  // The function is noexcept, so an exception that got out would end the program.
  try {
    if (std::optional<standins::KilnClasses::ClassEntry> entry =
            standins::KilnClasses::getClass(name)) {
      return ClassRef{entry->type, entry->make};
    }
  } catch (...) {
    // A failing lookup gives absent.
  }
  return std::nullopt;
}

std::string Tallymeter::getClassName(const rt::EventSender* object) noexcept {
  // typeid of the dereferenced pointer gives the dynamic type, so a Stage passed as an EventSender
  // is still named as a Stage.
  return object ? rt::qualifiedClassNameOf(typeid(*object)) : std::string();
}

std::string Tallymeter::getClassName(const rt::Value& value) noexcept {
  switch (value.kind()) {
    case rt::Value::Kind::Null:
      return {};
    case rt::Value::Kind::Bool:
      return "Boolean";
    case rt::Value::Kind::Int:
    case rt::Value::Kind::Unsigned:
    case rt::Value::Kind::Number:
      return "Number";
    case rt::Value::Kind::String:
      return "String";
    case rt::Value::Kind::Array:
      return "Array";
    case rt::Value::Kind::Object:
    case rt::Value::Kind::Ref:
      return "Object";
  }
  return {};
}

// --- intervals -----------------------------------------------------------------------------

std::uint64_t Tallymeter::setupInterval(Tallymeter& target, std::string_view method,
                                        std::int64_t ms, rt::Value argument) {
  auto it = target.m_callables.find(method);
  if (it == target.m_callables.end())
    return 0;
  Callable fn = it->second;  // looked up once
  rt::Value::Array args;
  if (!argument.isNull())
    args.push_back(std::move(argument));
  Tallymeter* other = &target;
  // The timer belongs to this tracker, but the target may be destroyed earlier. The tick then does
  // nothing.
  rt::LifeToken life = target.lifeToken();
  return startInterval(
      ms,
      [other, life, fn = std::move(fn), args = std::move(args)] {
        if (life.alive())
          fn(*other, args);
      },
      nullptr);
}

std::uint64_t Tallymeter::setupInterval(TallymeterModule& target, std::string_view method,
                                        std::int64_t ms, rt::Value argument) {
  // The tick keeps a bare module pointer without a life check, so only this tracker's own modules
  // are accepted, and an interval must end before its module is destroyed.
  bool owned = false;
  for (const auto& [name, module] : m_modules)
    owned = owned || module.get() == &target;
  if (!owned || !target.hasMethod(method))
    return 0;
  rt::Value::Array args;
  if (!argument.isNull())
    args.push_back(std::move(argument));
  TallymeterModule* module = &target;
  return startInterval(
      ms, [module, name = std::string(method), args = std::move(args)] {
        module->callMethod(name, args);
      },
      module);
}

std::uint64_t Tallymeter::startInterval(std::int64_t ms, std::function<void()> tick,
                                        TallymeterModule* module) {
  // Ids count upwards and are not reused after clearInterval, so an old id cannot hit a newer
  // interval.
  const std::uint64_t id = ++m_lastIntervalId;
  auto interval = std::make_unique<Interval>();
  interval->module = module;
  interval->timer = std::make_unique<rt::Timer>(
      rt::Runtime::current().loop(), ms,
      m_life.bind([this, tick = std::move(tick)] { guarded("interval", tick); }));
  interval->timer->start();
  m_intervals.emplace(id, std::move(interval));
  return id;
}

void Tallymeter::clearInterval(std::uint64_t id) {
  auto it = m_intervals.find(id);
  if (it == m_intervals.end())
    return;
  // Moved out first, so that the erase does not destroy a timer whose tick may be running.
  std::unique_ptr<Interval> interval = std::move(it->second);
  m_intervals.erase(it);
  // Possibly inside its own tick: the timer goes on a later loop turn.
  retire(std::move(interval));
}

}  // namespace dw::measurement

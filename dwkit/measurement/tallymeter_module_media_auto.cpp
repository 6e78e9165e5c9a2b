// The automatic-tracking half of the media module: the search for players and streams, manual
// attachment and its queue, outside handlers, node monitors and `autoEvent`.
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "dwkit/measurement/internal/media_adapters.h"
#include "dwkit/measurement/internal/media_values.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_module_media.h"
#include "dwkit/measurement/tallymeter_module_media_players.h"
#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::measurement {

namespace {

// Period of the repeated search that doAutoTrack starts after a look through the movie attached
// nothing.
constexpr std::int64_t LATER_SEARCH_MS = 1000;
constexpr std::int64_t NODE_MONITOR_MS = 1000;

bool isSet(const rt::Value& value) {
  return Tallymeter::isSet(value);
}

}  // namespace

// The timer object outlives its cancelling, so a non-null pointer alone does not mean that a
// search is pending.
bool Tallymeter_Module_Media::autoTrackTimerRunning() const {
  return m_autoTrackTimer && m_autoTrackTimer->running();
}

// Gives the period of the last timer created, even once it is stopped, and 0 before the first one.
std::int64_t Tallymeter_Module_Media::autoTrackTimerPeriod() const {
  return m_autoTrackTimer ? m_autoTrackTimer->delay() : 0;
}

std::size_t Tallymeter_Module_Media::streamWatchCount() const {
  return m_adapters->streamWatchCount();
}

// Counts the filled slots, not the vector's size: a freed slot stays in the vector as null until
// startMonitor fills it again.
std::size_t Tallymeter_Module_Media::monitorCount() const {
  std::size_t count = 0;
  for (const auto& slot : m_monitors)
    if (slot)
      ++count;
  return count;
}

// Stops the running timer before replacing it, so at most one search is pending however often the
// search is restarted.
void Tallymeter_Module_Media::startAutoTrackTimer(std::int64_t periodMs) {
  cancelAutoTrackTimer();
  m_autoTrackTimer = std::make_unique<rt::Timer>(rt::Runtime::current().loop(), periodMs,
                                                 m_life.bind([this] { doAutoTrack(); }));
  m_autoTrackTimer->start();
}

void Tallymeter_Module_Media::cancelAutoTrackTimer() {
  // Stopped, not destroyed: this may run inside the timer's own tick.
  if (m_autoTrackTimer)
    m_autoTrackTimer->stop();
}

// One step of the search. Streams go first, if switched on and a stream monitor can be created;
// otherwise the movie is searched. A return before the timer is cancelled leaves it running, so a
// missing account or movie is simply looked for again at the next tick.
void Tallymeter_Module_Media::doAutoTrack() {
  if (!isSet(m_tracker.get("account")))
    return;
  if (isSet(get("autoTrackRivulos"))) {
    if (std::shared_ptr<MediaStreamMonitor> monitor = MediaStreamMonitor::create()) {
      cancelAutoTrackTimer();
      // A restarted search takes the old listener off the old monitor first; otherwise each
      // restart would leave one more listener answering new streams.
      if (m_streamMonitor && m_streamCreated)
        m_streamMonitor->monitorEvents().removeEventListener(m_streamMonitor->createdType(),
                                                             m_streamCreated);
      m_streamMonitor = monitor;
      m_streamCreated = rt::makeListener(m_life.bind([this](const rt::EventPtr& event) {
        auto* created = dynamic_cast<const MediaStreamCreatedNotice*>(event.get());
        if (created)
          if (std::shared_ptr<rt::DisplayObject> stream = created->createdStream())
            attachNode(stream, true);
      }));
      monitor->monitorEvents().addEventListener(monitor->createdType(), m_streamCreated, false, 0,
                                                true);
      // The token is local, so it can still be asked after an attachment has destroyed the module;
      // the members cannot.
      rt::LifeToken life = m_life.token();
      for (const auto& stream : monitor->streams()) {
        attachNode(stream, true);
        if (!life.alive())
          return;
      }
      // The timer stays cancelled from here on: streams made later arrive through the monitor's
      // notices, so no polling is needed.
      return;
    }
  }
  if (!m_tracker.hasMovie())
    return;
  cancelAutoTrackTimer();
  rt::LifeToken life = m_life.token();
  // With `autoTrack` off nothing is searched, yet the timer is restarted below, so turning the
  // switch on later is noticed within a second.
  if (isSet(get("autoTrack")) && !m_autoTrackDone)
    attachMovie();
  // An adapter or handler may have let the module go meanwhile: then nothing is started again.
  if (life.alive() && !m_autoTrackDone)
    startAutoTrackTimer(LATER_SEARCH_MS);
}

// Takes the movie as an ordinary node when its parent can hand out shared ownership of it, and
// otherwise only searches its children. Returns whether anything was attached.
bool Tallymeter_Module_Media::attachMovie() {
  rt::DisplayObject* movie = m_tracker.movieObject();
  if (movie == nullptr)
    return false;  // no movie, or a table: nothing to search
  if (std::shared_ptr<rt::DisplayObject> held = movie->heldByParent())
    return attachNode(held, true);
  // The movie is the top of its tree (the stage, or a tree without one): nothing shares its
  // ownership, so its players are searched for among its children, as for any container that
  // is not a player itself.
  auto* container = dynamic_cast<rt::DisplayObjectContainer*>(movie);
  if (container == nullptr)
    return false;
  const bool attached = attachChildren(*container, true);
  if (attached)
    m_autoTrackDone = true;
  return attached;
}

// Goes on after the first success, so one pass attaches every sibling that can be attached; the
// result tells whether there was at least one.
bool Tallymeter_Module_Media::attachChildren(const rt::DisplayObjectContainer& container,
                                             bool automatic) {
  // By index, on a copy: attaching may change the tree.
  std::vector<std::shared_ptr<rt::DisplayObject>> children;
  for (std::size_t i = 0; i < container.numChildren(); ++i)
    children.push_back(container.getChildAt(i));
  rt::LifeToken life = m_life.token();
  bool attached = false;
  for (const auto& child : children) {
    if (attachNode(child, automatic))
      attached = true;
    if (!life.alive())
      break;
  }
  return attached;
}

// The entry for attaching by hand. Passing false for `automatic` is what lets a node that comes
// too early be queued instead of dropped.
bool Tallymeter_Module_Media::attach(const std::shared_ptr<rt::DisplayObject>& node) {
  return attachNode(node, false);
}

// Offers the node to the built-in adapters, then to the outside handlers, and only if none takes
// it to its children, through attachChildren and back here. True means that the node or something
// below it was attached.
bool Tallymeter_Module_Media::attachNode(const std::shared_ptr<rt::DisplayObject>& node,
                                         bool automatic) {
  // Either setting is enough to go on. With neither, a node given by hand waits in the queue,
  // which keeps it alive; a node from the search is dropped, since a later search can find it
  // again.
  if (!isSet(get("autoTrack")) && !isSet(m_tracker.get("account"))) {
    if (!automatic && node)
      m_attachQueue.push_back(node);
    return false;
  }
  // An adapter runs the node's monitor at once, and a handler is host code: either may let the
  // module go or destroy it, and then the attaching ends there.
  rt::LifeToken life = m_life.token();
  // Nodes wait until the next attachNode call that passes the check above, even one for a null
  // node. The queue is emptied before the loop because each nested call looks at it too and would
  // otherwise start on the same nodes again.
  if (!m_attachQueue.empty()) {
    std::vector<std::shared_ptr<rt::DisplayObject>> queued = std::move(m_attachQueue);
    m_attachQueue.clear();
    for (const auto& waiting : queued) {
      // The result is ignored: the caller is told about its own node, not about those that waited.
      attachNode(waiting, false);
      if (!life.alive())
        return false;
    }
  }
  if (!node)
    return false;
  // The first adapter to take the node ends the row, so a node gets one adapter at most in a pass.
  bool attached = m_adapters->attachEmbeddedPlayer(node) || m_adapters->attachPlayback(node) ||
                  m_adapters->attachStream(node);
  if (!life.alive())
    return false;
  if (!attached) {
    // A copy: a handler may add handlers.
    std::vector<AutoTrackHandler> handlers = m_handlers;
    // Handlers are asked in the order they were added, and the first that returns true keeps the
    // node from the rest.
    for (const AutoTrackHandler& handler : handlers) {
      const bool took = handler.attach(node);
      if (!life.alive())
        return false;
      if (took) {
        attached = true;
        break;
      }
    }
  }
  // A node that was taken is not searched further, so players nested inside a taken player are
  // left alone.
  if (!attached) {
    if (auto* container = dynamic_cast<rt::DisplayObjectContainer*>(node.get()))
      attached = attachChildren(*container, automatic);
    if (!life.alive())
      return false;
  }
  // An attachment by hand sets this too, and doAutoTrack then neither searches the movie nor
  // starts its timer again.
  if (attached)
    m_autoTrackDone = true;
  return attached;
}

// Refuses a handler without a function, because attachNode calls `attach` without testing it.
bool Tallymeter_Module_Media::addAutoTrackHandler(AutoTrackHandler handler) {
  if (!handler.attach)
    return false;
  handler.s = &m_tracker;
  m_handlers.push_back(std::move(handler));
  return true;
}

// Keeps one monitor per living node and runs it at once. A second record for the same node is
// dropped whole, so neither its monitor nor its `gone` function is ever called.
void Tallymeter_Module_Media::startMonitor(MonitorRecord record) {
  if (auto node = record.node.lock()) {
    for (const auto& slot : m_monitors) {
      if (!slot)
        continue;
      // An expired node locks to null and matches nothing; its slot is freed at its own next tick.
      auto watched = slot->record.node.lock();
      if (watched && watched == node)
        return;
    }
  }
  // Takes the first empty slot, or adds one. With slots 0, 1 and 2 and slot 1 freed, the new
  // record goes into 1. Slots must not be moved or erased, because each timer finds its entry by
  // the index it captured.
  std::size_t slot = 0;
  while (slot < m_monitors.size() && m_monitors[slot])
    ++slot;
  if (slot == m_monitors.size())
    m_monitors.emplace_back();
  m_monitors[slot] = std::make_unique<NodeMonitor>();
  m_monitors[slot]->record = std::move(record);
  updateNodeMonitor(slot);
}

// Both the first run and every tick of a slot's timer. It drops the slot when the node is gone,
// and otherwise makes sure of the timer and calls the monitor.
void Tallymeter_Module_Media::updateNodeMonitor(std::size_t slot) {
  if (slot >= m_monitors.size() || !m_monitors[slot])
    return;
  NodeMonitor& entry = *m_monitors[slot];
  if (entry.record.node.expired()) {
    // Freed here though this may run inside the monitor's own timer: the tick runs on a copy
    // of its function.
    std::function<void()> gone = std::move(entry.record.gone);
    // `gone` was moved out beforehand because the reset destroys the record. It runs after the
    // slot is empty, so it may start a new monitor, even in this slot.
    m_monitors[slot].reset();
    if (gone)
      gone();
    return;
  }
  // Created on the first run with a living node, so a record whose node has already expired never
  // gets a timer.
  if (!entry.timer) {
    entry.timer = std::make_unique<rt::Timer>(rt::Runtime::current().loop(), NODE_MONITOR_MS,
                                              m_life.bind([this, slot] { updateNodeMonitor(slot); }));
    entry.timer->start();
  }
  if (entry.record.monitor) {
    // A copy: the monitor may end up freeing its own slot.
    std::function<void()> monitor = entry.record.monitor;
    monitor();
  }
}

// --- automatic events --------------------------------------------------------------------------

rt::Value Tallymeter_Module_Media::resolveBinding(const rt::Value& value,
                                                  const rt::Value& context) const {
  // Only text can name a binding; numbers and other values pass through unchanged.
  if (!value.isString())
    return value;
  // Puts the context under `media`, which gives bindings their path:
  // `{media.player.segmentLength}` goes through `media` to the context, then to its `player`
  // entry, then to that entry's field.
  rt::Value start = rt::Value::object();
  start.set("media", context);
  return m_tracker.getBoundValue(value, start);
}

rt::Value Tallymeter_Module_Media::callResolver(const char* resolver,
                                                const rt::Value::Array& args) const {
  // A resolver that is not there and one that fails both give an empty value, so callers need just
  // one fallback.
  auto it = m_resolvers.find(resolver);
  if (it == m_resolvers.end())
    return {};
  // A copy: the resolver may replace itself.
  Resolver fn = it->second;
  try {
    return fn(args);
  } catch (const std::exception& e) {
    // The app's resolver failed: the value falls back as when it gives none.
    rt::Runtime::current().debug().write(std::string(resolver) + " failed: " + e.what());
  } catch (...) {
    rt::Runtime::current().debug().write(std::string(resolver) + " failed");
  }
  return {};
}

rt::Value Tallymeter_Module_Media::resolveText(const char* resolver, const char* setting,
                                               const rt::Value& given, const rt::Value::Array& args,
                                               const rt::Value& context) const {
  // The order is resolver, setting, given value; the winner is then read as a binding. If that
  // binding leads to nothing, the given value is returned as it came.
  rt::LifeToken life = m_life.token();
  rt::Value value = callResolver(resolver, args);
  if (!life.alive())
    return given;
  if (!isSet(value))
    value = get(setting);
  if (!isSet(value))
    value = given;
  rt::Value bound = resolveBinding(value, context);
  return isSet(bound) ? bound : given;
}

rt::Value Tallymeter_Module_Media::resolveNumber(const char* resolver, const char* setting,
                                                 const rt::Value& given,
                                                 const rt::Value::Array& args,
                                                 const rt::Value& context, bool whole) const {
  // -1 stands for no answer, so without a resolver the setting is tried next.
  rt::Value value = -1;
  if (m_resolvers.count(resolver)) {
    rt::LifeToken life = m_life.token();
    value = callResolver(resolver, args);
    if (!life.alive())
      return given;
  }
  // Text counts as usable here whatever it says, since its number is known only after binding and
  // parsing below. Numbers must be above 0: a resolver's 0 with a setting of 7 gives 7, and
  // without a setting gives the value handed in.
  auto unusable = [](const rt::Value& v) {
    return !isSet(v) || (v.isNumber() && v.toNumber() <= 0);
  };
  if (unusable(value)) {
    const rt::Value& configured = get(setting);
    if (isSet(configured) && (!configured.isNumber() || configured.toNumber() > 0))
      value = configured;
  }
  if (unusable(value))
    value = given;
  if (!value.isNumber()) {
    rt::Value bound = resolveBinding(value, context);
    const std::string text = bound.isNull() ? std::string() : bound.toString();
    // Text is read by its leading number, so a whole number taken from "3 of 5" is 3. A binding
    // that yields a real number skips the parsing, and `whole` cuts its fraction: 3.9 becomes 3.
    double number = whole ? internal::leadingInteger(text) : internal::leadingDecimal(text);
    if (bound.isNumber())
      number = whole ? std::trunc(bound.toNumber()) : bound.toNumber();
    // The fallback is returned untouched, even when it is not above 0 itself: a segment length
    // handed in as -1 stays -1.
    if (std::isnan(number) || number <= 0)
      return given;
    return number;
  }
  if (value.toNumber() <= 0)
    return given;
  return value;
}

// Settles name, length, offset and segment values one after another, then drops the event or
// passes it to processEvent. The order matters, because later resolvers are given the results of
// earlier ones.
void Tallymeter_Module_Media::autoEvent(const rt::Value& name, const rt::Value& length,
                                        const rt::Value& playerName, int code,
                                        const rt::Value& offset, const rt::Value& segmentNum,
                                        const rt::Value& segment, const rt::Value& segmentLength,
                                        const rt::Value& playerData, const rt::Value& player) {
  rt::Value context = rt::Value::object();
  context.set("player", playerData);
  // Each resolution may run the app's resolvers and bindings, which may let the module go or
  // destroy it: the event then ends there.
  rt::LifeToken life = m_life.token();

  rt::Value resolvedName =
      resolveText("getAutoTrackMediaName", "autoTrackMediaName", name, {name, context}, context);
  if (!life.alive())
    return;
  // The cleaned name is the key into `m_media` and the first argument of the resolvers that
  // follow, so they see the name the record has.
  const std::string cleaned = cleanName(resolvedName);
  rt::Value n(cleaned);
  rt::Value resolvedLength = resolveNumber("getAutoTrackMediaLength", "autoTrackMediaLength",
                                           length, {n, length, context}, context, false);
  if (!life.alive())
    return;
  rt::Value resolvedOffset = resolveNumber("getAutoTrackMediaOffset", "autoTrackMediaOffset",
                                           offset, {n, offset, context}, context, false);
  if (!life.alive())
    return;
  rt::Value resolvedSegmentNum = resolveNumber(
      "getAutoTrackMediaSegmentNum", "autoTrackMediaSegmentNum", segmentNum,
      {n, segmentNum, segment, resolvedLength, resolvedOffset, context}, context, true);
  if (!life.alive())
    return;
  rt::Value resolvedSegment = resolveText(
      "getAutoTrackMediaSegment", "autoTrackMediaSegment", segment,
      {n, segment, resolvedSegmentNum, resolvedLength, resolvedOffset, context}, context);
  if (!life.alive())
    return;
  rt::Value resolvedSegmentLength =
      resolveNumber("getAutoTrackMediaSegmentLength", "autoTrackMediaSegmentLength", segmentLength,
                    {n, segmentLength, resolvedSegmentNum, resolvedSegment, resolvedLength,
                     resolvedOffset, context},
                    context, false);
  if (!life.alive())
    return;

  // Tested after all the resolving, so the resolvers also run for events that are dropped here or
  // below.
  if (cleaned.empty() || !isSet(playerName))
    return;
  // A length that is unset, zero, negative or NaN fails this test, since NaN > 0 is false.
  if (isSet(get("autoTrackMediaLengthRequired")) &&
      !(isSet(resolvedLength) && internal::numberOf(resolvedLength) > 0))
    return;
  // A late stop or close must not bring back media already closed, so an unknown name is opened by
  // a play or monitor event alone. The same event is then processed on the new record.
  if (!m_media.count(cleaned)) {
    if (code != EVENT_PLAY && code != EVENT_MONITOR)
      return;
    open(n, resolvedLength, playerName, player);
    if (!life.alive())
      return;
  }
  // An offset that gives no number counts as the start of the media.
  double at = internal::numberOf(resolvedOffset);
  processEvent(n, code, std::isnan(at) ? 0 : at, resolvedSegmentNum, resolvedSegment,
               resolvedSegmentLength, playerData.isNull() ? nullptr : &playerData);
}

}  // namespace dw::measurement

/*
 * Keeps one record per open media name and turns the app's calls into numbered events on it. Calls
 * to open, play, stop, close and track, made directly or by name through callMethod, end in
 * processEvent, and the first processed play also starts a timer that feeds monitor events while
 * the media plays. Finished reports leave through sendReport, to a sink or to the tracker. Event
 * processing can run app code that retires or destroys the module, so code after such a call must
 * first check a life token or a null result before it touches a member. Settings live in one table
 * that open and the event steps read.
 */
#include "dwkit/measurement/tallymeter_module_media.h"

#include <cmath>
#include <limits>
#include <utility>

#include "dwkit/measurement/internal/binding_steps.h"
#include "dwkit/measurement/internal/media_adapters.h"
#include "dwkit/measurement/internal/media_report.h"
#include "dwkit/measurement/internal/media_values.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::measurement {

namespace {

using internal::numberOf;

// Milliseconds between playback monitor ticks. The playhead moves when an event is processed, so
// without other events a passed milestone can be noticed up to this much late.
constexpr std::int64_t PLAYBACK_MONITOR_MS = 1000;

bool isSet(const rt::Value& value) {
  return Tallymeter::isSet(value);
}

// The settings whose texts are read as truth values.
bool isTruthSetting(std::string_view name) {
  return name == "autoTrack" || name == "autoTrackRivulos" ||
         name == "autoTrackMediaLengthRequired" || name == "segmentByMilestones" ||
         name == "segmentByOffsetMilestones" || name == "trackUsingContextData";
}

// The settings that an override table may set.
bool isCopiedSetting(std::string_view name) {
  // Each name in isTruthSetting, and trackSeconds, must be listed here too. Otherwise
  // variableOverridesApply would convert the value in the caller's table but never store it in the
  // module.
  static constexpr std::string_view NAMES[] = {"autoTrack",
                                               "autoTrackRivulos",
                                               "autoTrackPlayerName",
                                               "playerName",
                                               "autoTrackMediaName",
                                               "autoTrackMediaLengthRequired",
                                               "autoTrackMediaLength",
                                               "autoTrackMediaOffset",
                                               "autoTrackMediaSegmentNum",
                                               "autoTrackMediaSegment",
                                               "autoTrackMediaSegmentLength",
                                               "trackUsingContextData",
                                               "contextDataMapping",
                                               "trackSeconds",
                                               "trackMilestones",
                                               "trackOffsetMilestones",
                                               "trackVars",
                                               "trackEvents",
                                               "segmentByMilestones",
                                               "segmentByOffsetMilestones"};
  for (std::string_view known : NAMES)
    if (known == name)
      return true;
  return false;
}

std::string lowerCase(std::string text) {
  // Only the ASCII letters change, whatever the locale: 'T' becomes 't', and bytes of multi-byte
  // characters stay as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// The adapters get this module before the constructor body has run and before m_life, the last
// member, exists. Their constructor can therefore rely on neither the default settings nor the
// life guard.
Tallymeter_Module_Media::Tallymeter_Module_Media(Tallymeter& tracker)
    : m_tracker(tracker), m_adapters(std::make_unique<internal::MediaAdapters>(*this)) {
  // The defaults go straight into the table and not through set, so storing autoTrack here does
  // not run its effect.
  m_settings.set("trackSeconds", 0);
  m_settings.set("trackMilestones", "");
  m_settings.set("trackOffsetMilestones", "");
  m_settings.set("segmentByMilestones", false);
  m_settings.set("segmentByOffsetMilestones", false);
  m_settings.set("trackUsingContextData", false);
  m_settings.set("autoTrack", false);
  m_settings.set("autoTrackRivulos", false);
  m_settings.set("autoTrackMediaLengthRequired", true);
}

Tallymeter_Module_Media::~Tallymeter_Module_Media() {
  // Timers first: no tick may reach a half-destroyed module. Nothing here touches the tracker,
  // which may be gone already when a retired module is released.
  m_life.renew();
  m_autoTrackTimer.reset();
  m_monitors.clear();
  // Records are shared, and an event in progress may hold one beyond the life of the map. Its
  // timer is therefore dropped explicitly and not left to the record's own destruction.
  for (auto& [name, record] : m_media)
    record->monitor.reset();
}

void Tallymeter_Module_Media::retire() {
  // Renewing the guard comes first: it cuts off every callback bound so far, so a tick already due
  // does nothing even before its timer is stopped below.
  m_life.renew();
  // Stopped, not destroyed: this may run inside one of these timers' own ticks.
  cancelAutoTrackTimer();
  for (auto& slot : m_monitors)
    if (slot && slot->timer)
      slot->timer->stop();
  for (auto& [name, record] : m_media)
    if (record->monitor)
      record->monitor->stop();
  // Registered weakly, like the players' listeners: dropping the handle ends it.
  m_streamCreated.reset();
  m_adapters->retire();
}

// --- settings ------------------------------------------------------------------------------

const rt::Value& Tallymeter_Module_Media::get(std::string_view name) const {
  if (name == "playerName")
    return m_settings.get("autoTrackPlayerName");
  return m_settings.get(name);
}

void Tallymeter_Module_Media::set(std::string_view name, rt::Value value) {
  if (name == "playerName") {
    m_settings.set("autoTrackPlayerName", std::move(value));
    return;
  }
  bool autoTrack = name == "autoTrack";
  m_settings.set(name, std::move(value));
  // The effect runs after the value is stored. A value that isSet rejects is stored and nothing
  // more.
  if (autoTrack && isSet(m_settings.get("autoTrack")))
    startAutoTrackTimer(100);
}

void Tallymeter_Module_Media::refreshAutoTrack() {
  set("autoTrack", rt::Value(get("autoTrack")));
}

void Tallymeter_Module_Media::variableOverridesApply(rt::Value& settings) {
  if (!settings.isObject())
    return;
  // Copied by name first: an `autoTrack` effect may reach the tracker, which must not see the
  // table change under it.
  std::vector<std::pair<std::string, rt::Value>> copies;
  // The entries are references, so the conversions change the caller's table in place. For a truth
  // setting "TRUE" becomes true, while "yes", the number 1 and a null all become false and are
  // then copied as false.
  for (auto& [name, value] : settings.asObject()) {
    if (isTruthSetting(name)) {
      if (value.isString())
        value = lowerCase(value.asString()) == "true";
      else if (!value.isBool())
        value = false;
    } else if (name == "trackSeconds") {
      if (value.isString())
        value = internal::leadingInteger(value.asString());
      else if (!value.isNumber())
        value = 0;
    }
    if (!isCopiedSetting(name))
      continue;
    // A null, list or table is dropped here, leaving the module's present value, except for
    // contextDataMapping, whose value is itself a structure.
    if (name == "contextDataMapping" || value.isString() || value.isNumber() || value.isBool())
      copies.emplace_back(name, value);
  }
  // Going through set keeps the playerName alias and the autoTrack effect working. The search runs
  // only on later timer ticks, so it sees all the copied settings wherever autoTrack stands in the
  // table.
  for (auto& [name, value] : copies)
    set(name, std::move(value));
}

void Tallymeter_Module_Media::setAutoTrackResolver(std::string_view name, Resolver resolver) {
  if (name != "getAutoTrackMediaName" && name != "getAutoTrackMediaLength" &&
      name != "getAutoTrackMediaOffset" && name != "getAutoTrackMediaSegmentNum" &&
      name != "getAutoTrackMediaSegment" && name != "getAutoTrackMediaSegmentLength")
    throw rt::InvalidArgumentError("Unknown media value resolver: " + std::string(name));
  if (resolver)
    m_resolvers[std::string(name)] = std::move(resolver);
  else
    m_resolvers.erase(std::string(name));
}

rt::Value Tallymeter_Module_Media::member(std::string_view name) const {
  return get(name);
}

bool Tallymeter_Module_Media::hasMethod(std::string_view name) const {
  // These names must match the branches of callMethod, where an unknown name falls through and
  // gives an empty value without an error.
  return name == "open" || name == "play" || name == "stop" || name == "close" || name == "track" ||
         name == "variableOverridesApply";
}

rt::Value Tallymeter_Module_Media::callMethod(std::string_view name, const rt::Value::Array& args) {
  auto arg = [&args](std::size_t i, rt::Value fallback = {}) {
    return i < args.size() ? args[i] : fallback;
  };
  // An offset that is not a number becomes -1, the value that asks for the position to be worked
  // out from the running playhead.
  auto offsetArg = [&](std::size_t i) {
    double offset = numberOf(arg(i));
    return std::isnan(offset) ? -1.0 : offset;
  };
  if (name == "open") {
    open(arg(0), arg(1), arg(2), arg(3));
  } else if (name == "play") {
    play(arg(0), offsetArg(1), arg(2, 0), arg(3), arg(4, -1));
  } else if (name == "stop") {
    stop(arg(0), offsetArg(1));
  } else if (name == "close") {
    close(arg(0));
  } else if (name == "track") {
    track(arg(0));
  } else if (name == "variableOverridesApply") {
    // A local value is needed because args is const and variableOverridesApply writes its
    // conversions back into what it is given.
    rt::Value settings = arg(0);
    variableOverridesApply(settings);
  }
  return {};
}

// --- the app's calls -------------------------------------------------------------------------

std::string Tallymeter_Module_Media::cleanName(const rt::Value& name) const {
  // The cleaned text is the key of m_media, so every lookup has to clean the same way:
  // "Intro\nclip" and "Introclip" address the same record. The field separator is taken out so
  // that a name cannot be read as several fields. A name that is unset or has nothing left gives
  // an empty text, which open ignores.
  if (!isSet(name))
    return {};
  rt::Value cleaned = Tallymeter::replace(name, "\n", "");
  cleaned = Tallymeter::replace(cleaned, "\r", "");
  cleaned = Tallymeter::replace(cleaned, internal::MEDIA_FIELD_SEPARATOR, "");
  return cleaned.toString();
}

const MediaRecord* Tallymeter_Module_Media::mediaRecord(std::string_view name) const {
  // The map keeps ownership. The pointer is good only while the record stays open, so callers
  // should not hold it across calls that can close media.
  auto it = m_media.find(cleanName(rt::Value(name)));
  return it == m_media.end() ? nullptr : it->second.get();
}

void Tallymeter_Module_Media::open(const rt::Value& name, const rt::Value& length,
                                   const rt::Value& playerName, const rt::Value& playerID) {
  std::string cleaned = cleanName(name);
  double mediaLength = isSet(length) ? numberOf(length) : -1;
  if (!std::isfinite(mediaLength))
    mediaLength = -1;  // NaN or infinity: unknown
  if (cleaned.empty() || !isSet(playerName))
    return;
  const rt::Value& setting = get("playerName");
  // A copy, because setting refers into the settings table and the close calls below can run app
  // code that changes it.
  rt::Value player = isSet(setting) ? setting : playerName;
  // Taken before the first close. Closing may send a report, and the app may remove or destroy the
  // module while handling it; after that, even reading m_media would be invalid.
  rt::LifeToken life = m_life.token();
  if (m_media.count(cleaned)) {
    close(rt::Value(cleaned));
    if (!life.alive())
      return;
  }

  std::string id;
  if (playerID.isObject() || playerID.isArray())
    id = rt::toJson(playerID);
  else if (isSet(playerID))
    id = playerID.toString();
  // Media opened without a player id skip this step, so they never close one another. With an id,
  // opening "B" on player "p1" closes an open "A" on "p1" first.
  if (!id.empty()) {
    // The names are gathered first because close changes m_media, which would break a loop running
    // over it.
    std::vector<std::string> samePlayer;
    for (const auto& [other, record] : m_media)
      if (record->playerID == id)
        samePlayer.push_back(other);
    for (const std::string& other : samePlayer) {
      close(rt::Value(other));
      if (!life.alive())
        return;
    }
  }

  auto record = std::make_shared<MediaRecord>();
  record->name = cleaned;
  record->length = mediaLength;
  record->playerName = cleanName(player);
  record->playerID = std::move(id);
  // The division drops the milliseconds: 1999 ms gives 1 s.
  record->timestamp = rt::Runtime::current().loop().nowMs() / 1000;
  record->lastEventTimestamp = static_cast<double>(record->timestamp);
  if (auto it = m_media.find(cleaned); it != m_media.end())
    removeMedia(it->second);
  m_media[cleaned] = std::move(record);
}

void Tallymeter_Module_Media::play(const rt::Value& name, double offset,
                                   const rt::Value& segmentNum, const rt::Value& segment,
                                   const rt::Value& segmentLength) {
  std::shared_ptr<MediaRecord> record =
      processEvent(name, EVENT_PLAY, offset, segmentNum, segment, segmentLength, nullptr);
  // A null record means that nothing is open under the name or that the module is gone, so no
  // member is touched then. hasMonitor keeps later plays from starting a second timer.
  if (record && !record->hasMonitor)
    startPlaybackMonitor(record);
}

void Tallymeter_Module_Media::stop(const rt::Value& name, double offset) {
  // A stop carries no segment details, so it passes the values play has as defaults: 0, empty and
  // -1.
  processEvent(name, EVENT_STOP, offset, 0, {}, -1, nullptr);
}

void Tallymeter_Module_Media::close(const rt::Value& name) {
  processEvent(name, EVENT_CLOSE, -1, 0, {}, -1, nullptr);
}

void Tallymeter_Module_Media::track(const rt::Value& name) {
  processEvent(name, EVENT_TRACK, -1, 0, {}, -1, nullptr);
}

// --- playback monitor ------------------------------------------------------------------------

void Tallymeter_Module_Media::startPlaybackMonitor(const std::shared_ptr<MediaRecord>& record) {
  // Set before the first monitor event runs, since that event can call back into the app. A nested
  // play of the same media then finds the flag and does not start a monitor of its own.
  record->hasMonitor = true;
  updatePlaybackMonitor(record->name);
}

void Tallymeter_Module_Media::updatePlaybackMonitor(const std::string& name) {
  auto it = m_media.find(name);
  if (it == m_media.end())
    return;
  std::shared_ptr<MediaRecord> record = it->second;
  // Only playing media get a monitor event. The timer keeps running through a stop: with a play at
  // 0 ms and a stop at 2500 ms, the ticks at 1000 and 2000 process an event, the one at 3000 does
  // nothing, and a later play needs no restart.
  if (record->lastEventType == 1 &&
      !processEvent(rt::Value(name), EVENT_MONITOR, -1, 0, {}, -1, nullptr))
    return;  // the module is gone or retired
  // The event may have removed the record (completion); its timer then went with it.
  auto now = m_media.find(name);
  // Looked up again because the event may have invalidated the first iterator. A different record
  // under the name means the media was reopened meanwhile and looks after its own monitor. On
  // ordinary ticks the timer already exists and the method ends here.
  if (now == m_media.end() || now->second != record || record->monitor)
    return;
  // The callback holds the name and not the record. The record owns the timer, so a shared pointer
  // in the callback would form a cycle and keep both alive.
  record->monitor =
      std::make_unique<rt::Timer>(rt::Runtime::current().loop(), PLAYBACK_MONITOR_MS,
                                  m_life.bind([this, name] { updatePlaybackMonitor(name); }));
  record->monitor->start();
}

void Tallymeter_Module_Media::removeMedia(const std::shared_ptr<MediaRecord>& record) {
  auto it = m_media.find(record->name);
  if (it != m_media.end() && it->second == record)
    m_media.erase(it);
  // Destroying a timer inside its own tick is safe: the tick runs on a copy of its function.
  record->monitor.reset();
  m_adapters->mediaRemoved(*record);
}

void Tallymeter_Module_Media::sendReport(rt::Value& report) {
  // Either call may destroy the module, so it has to stay the last thing done here.
  if (m_reportSink) {
    // A copy: the sink may replace itself.
    ReportSink sink = m_reportSink;
    sink(report);
  } else
    m_tracker.track(std::move(report));
}

}  // namespace dw::measurement

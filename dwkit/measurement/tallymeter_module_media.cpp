#include "dwkit/measurement/tallymeter_module_media.h"

#include <cmath>
#include <limits>
#include <utility>

#include "dwkit/measurement/internal/binding_steps.h"
#include "dwkit/measurement/internal/media_adapters.h"
#include "dwkit/measurement/internal/media_report.h"
#include "dwkit/measurement/internal/media_values.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/loop/date.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::measurement {

namespace {

using internal::numberOf;
using internal::splitText;

constexpr std::int64_t PLAYBACK_MONITOR_MS = 1000;

bool isSet(const rt::Value& value) {
  return Tallymeter::isSet(value);
}

bool isSetNumber(double value) {
  return value != 0 && !std::isnan(value);
}

const char* labelOf(int code) {
  switch (code) {
    case Tallymeter_Module_Media::EVENT_PLAY:
      return "PLAY";
    case Tallymeter_Module_Media::EVENT_STOP:
      return "STOP";
    case Tallymeter_Module_Media::EVENT_MONITOR:
      return "MONITOR";
    case Tallymeter_Module_Media::EVENT_TRACK:
      return "TRACK";
    case Tallymeter_Module_Media::EVENT_FLUSH:
      return "FLUSH";
    default:
      return "CLOSE";
  }
}

// The settings whose texts are read as truth values.
bool isTruthSetting(std::string_view name) {
  return name == "autoTrack" || name == "autoTrackRivulos" ||
         name == "autoTrackMediaLengthRequired" || name == "segmentByMilestones" ||
         name == "segmentByOffsetMilestones" || name == "trackUsingContextData";
}

// The settings that an override table may set.
bool isCopiedSetting(std::string_view name) {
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
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The milestone entries of a comma list, each read as the decimal number at its start (NaN
// for an entry that does not begin with one).
std::vector<double> milestoneEntries(const rt::Value& list) {
  std::vector<double> entries;
  for (const std::string& entry : splitText(list.toString(), ','))
    entries.push_back(internal::leadingDecimal(entry));
  return entries;
}

}  // namespace

Tallymeter_Module_Media::Tallymeter_Module_Media(Tallymeter& tracker)
    : m_tracker(tracker),
      m_adapters(std::make_unique<internal::MediaAdapters>(*this)),
      m_alive(std::make_shared<Tallymeter_Module_Media*>(this)) {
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
  // Timers first: no tick may reach a half-destroyed module.
  m_autoTrackTimer.reset();
  m_monitors.clear();
  for (auto& [name, record] : m_media)
    record->monitor.reset();
  m_alive.reset();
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
    if (name == "contextDataMapping" || value.isString() || value.isNumber() || value.isBool())
      copies.emplace_back(name, value);
  }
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
  return name == "open" || name == "play" || name == "stop" || name == "close" || name == "track" ||
         name == "variableOverridesApply";
}

rt::Value Tallymeter_Module_Media::callMethod(std::string_view name, const rt::Value::Array& args) {
  auto arg = [&args](std::size_t i, rt::Value fallback = {}) {
    return i < args.size() ? args[i] : fallback;
  };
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
    rt::Value settings = arg(0);
    variableOverridesApply(settings);
  }
  return {};
}

// --- the app's calls -------------------------------------------------------------------------

std::string Tallymeter_Module_Media::cleanName(const rt::Value& name) const {
  if (!isSet(name))
    return {};
  rt::Value cleaned = Tallymeter::replace(name, "\n", "");
  cleaned = Tallymeter::replace(cleaned, "\r", "");
  cleaned = Tallymeter::replace(cleaned, internal::MEDIA_FIELD_SEPARATOR, "");
  return cleaned.toString();
}

const MediaRecord* Tallymeter_Module_Media::mediaRecord(std::string_view name) const {
  auto it = m_media.find(cleanName(rt::Value(name)));
  return it == m_media.end() ? nullptr : it->second.get();
}

void Tallymeter_Module_Media::open(const rt::Value& name, const rt::Value& length,
                                   const rt::Value& playerName, const rt::Value& playerID) {
  std::string cleaned = cleanName(name);
  double mediaLength = isSet(length) ? numberOf(length) : -1;
  if (std::isnan(mediaLength))
    mediaLength = -1;
  const rt::Value& setting = get("playerName");
  rt::Value player = isSet(setting) ? setting : playerName;
  if (cleaned.empty() || !isSet(player))
    return;
  if (m_media.count(cleaned))
    close(rt::Value(cleaned));

  std::string id = isSet(playerID) ? playerID.toString() : std::string();
  if (!id.empty()) {
    std::vector<std::string> samePlayer;
    for (const auto& [other, record] : m_media)
      if (record->playerID == id)
        samePlayer.push_back(other);
    for (const std::string& other : samePlayer)
      close(rt::Value(other));
  }

  auto record = std::make_shared<MediaRecord>();
  record->name = cleaned;
  record->length = mediaLength;
  record->playerName = cleanName(player);
  record->playerID = std::move(id);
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
  if (record && !record->hasMonitor)
    startPlaybackMonitor(record);
}

void Tallymeter_Module_Media::stop(const rt::Value& name, double offset) {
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
  record->hasMonitor = true;
  updatePlaybackMonitor(record->name);
}

void Tallymeter_Module_Media::updatePlaybackMonitor(const std::string& name) {
  auto it = m_media.find(name);
  if (it == m_media.end())
    return;
  std::shared_ptr<MediaRecord> record = it->second;
  if (record->lastEventType == 1)
    processEvent(rt::Value(name), EVENT_MONITOR, -1, 0, {}, -1, nullptr);
  // The event may have removed the record (completion); its timer then went with it.
  auto now = m_media.find(name);
  if (now == m_media.end() || now->second != record || record->monitor)
    return;
  std::weak_ptr<Tallymeter_Module_Media*> alive = m_alive;
  record->monitor = std::make_unique<rt::Timer>(rt::Runtime::current().loop(), PLAYBACK_MONITOR_MS,
                                                [alive, name] {
                                                  if (auto module = alive.lock())
                                                    (*module)->updatePlaybackMonitor(name);
                                                });
  record->monitor->start();
}

void Tallymeter_Module_Media::removeMedia(const std::shared_ptr<MediaRecord>& record) {
  auto it = m_media.find(record->name);
  if (it != m_media.end() && it->second == record)
    m_media.erase(it);
  // Destroying a timer inside its own tick is safe: the tick runs on a copy of its function.
  record->monitor.reset();
}

void Tallymeter_Module_Media::sendReport(rt::Value& report) {
  if (m_reportSink)
    m_reportSink(report);
  else
    m_tracker.track(std::move(report));
}

// --- event processing ------------------------------------------------------------------------

std::shared_ptr<MediaRecord> Tallymeter_Module_Media::processEvent(
    const rt::Value& name, int code, double offset, rt::Value segmentNum, rt::Value segment,
    rt::Value segmentLength, const rt::Value* playerData) {
  // 1. Time and working copies of the settings.
  const double now = static_cast<double>(rt::Runtime::current().loop().nowMs()) / 1000.0;
  rt::Value vars = get("trackVars");
  rt::Value events = get("trackEvents");
  const rt::Value trackMilestones = get("trackMilestones");
  const rt::Value trackOffsetMilestones = get("trackOffsetMilestones");
  const bool segmentByMilestones = isSet(get("segmentByMilestones"));
  const bool segmentByOffsetMilestones = isSet(get("segmentByOffsetMilestones"));
  const rt::Value trackSeconds = get("trackSeconds");
  bool report = true;

  // 2. The record and the playhead.
  std::string cleaned = cleanName(name);
  auto found = m_media.find(cleaned);
  if (found == m_media.end())
    return nullptr;
  std::shared_ptr<MediaRecord> record = found->second;
  MediaRecord& m = *record;
  if (std::isnan(offset) || offset < 0) {
    if (m.lastEventType == 1 && m.lastEventTimestamp > 0)
      offset = now - m.lastEventTimestamp + m.lastEventOffset;
    else
      offset = m.lastEventOffset;
  }
  if (m.length > 0 && offset > m.length)
    offset = m.length;
  if (offset < 0)
    offset = 0;
  m.offset = offset;
  if (m.length > 0)
    m.percent = std::min(100.0, offset / m.length * 100.0);
  if (m.lastEventOffset < 0)
    m.lastEventOffset = offset;
  const int trackCountBefore = m.trackCount;

  // 3. The media information record.
  std::string label = m.lastTrackOffset < 0 ? "OPEN" : labelOf(code);
  rt::Value info = rt::Value::object();
  info.set("name", m.name);
  info.set("length", m.length);
  info.set("openTime", rt::Date(m.timestamp * 1000).toString());
  info.set("offset", m.offset);
  info.set("percent", m.percent);
  info.set("playerName", m.playerName);
  if (playerData)
    m.playerData = *playerData;
  const rt::Value player = m.playerData;

  // 4. Gate: repeated plays, stops without a play and closes of unplayed media go no further.
  if (code == EVENT_STOP && m.lastEventType != 1)
    return record;
  if ((code == EVENT_CLOSE || code == EVENT_PLAY) && m.lastEventType == code)
    return record;

  // 5. Segment values from the record when none is given.
  if (!isSet(segment)) {
    segmentNum = m.segmentNum;
    segment = m.segment;
    segmentLength = m.segmentLength;
  }

  rt::Value milestone;
  rt::Value offsetMilestone;
  if (code != EVENT_CLOSE) {
    // 6.1
    if (code == EVENT_PLAY)
      m.lastEventOffset = offset;
    // 6.2 Milestones, once something has been reported.
    if (code >= EVENT_PLAY && code <= EVENT_MONITOR && m.lastTrackOffset >= 0) {
      report = false;
      vars = "None";
      events = "None";
      if (m.lastTrackOffset != offset) {
        double start = m.lastTrackOffset;
        if (start > offset)
          start = m.lastEventOffset;
        if (start > offset)
          start = offset;
        if (m.length > 0 && isSet(trackMilestones)) {
          const double startPercent = start / m.length * 100.0;
          for (double entry : milestoneEntries(trackMilestones)) {
            if (isSetNumber(entry) && entry > startPercent && entry <= m.percent) {
              report = true;
              label = "MILESTONE";
              m.lastMilestone = entry;
              milestone = entry;
              break;
            }
          }
        }
        if (isSet(trackOffsetMilestones)) {
          for (double entry : milestoneEntries(trackOffsetMilestones)) {
            if (isSetNumber(entry) && entry > start && entry <= offset) {
              report = true;
              label = "OFFSET_MILESTONE";
              m.lastOffsetMilestone = entry;
              offsetMilestone = entry;
              break;
            }
          }
        }
      }
    }
    // 6.3 Segments from milestones.
    if (m.segmentGenerated || !isSet(segment)) {
      auto generate = [&](std::vector<std::string> entries, const char* prefix, double position,
                          bool endMarker) {
        std::string previous = "0";
        for (std::size_t i = 0; i < entries.size(); ++i) {
          const bool isEnd = endMarker && i + 1 == entries.size();
          const double value = internal::leadingDecimal(entries[i]);
          if (isEnd || (isSetNumber(value) && position < value)) {
            segmentNum = static_cast<double>(i + 1);
            segment = std::string(prefix) + previous + "-" +
                      (isEnd ? std::string("E") : rt::numberToString(value));
            return;
          }
          if (!std::isnan(value))
            previous = rt::numberToString(value);
        }
      };
      if (segmentByMilestones && isSet(trackMilestones) && m.length > 0) {
        std::vector<std::string> entries = splitText(trackMilestones.toString(), ',');
        entries.push_back("100");
        generate(std::move(entries), "M:", m.percent, false);
      } else if (segmentByOffsetMilestones && isSet(trackOffsetMilestones)) {
        std::vector<std::string> entries = splitText(trackOffsetMilestones.toString(), ',');
        const bool endMarker = !(m.length > 0);
        entries.push_back(endMarker ? std::string("E") : rt::numberToString(m.length));
        generate(std::move(entries), "O:", offset, endMarker);
      }
      if (isSet(segment))
        m.segmentGenerated = true;
    }
    // 6.4 Segment change; a flush reports the old segment first.
    if (code != EVENT_FLUSH) {
      const std::string segmentText = isSet(segment) ? segment.toString() : std::string();
      if ((!segmentText.empty() || !m.segment.empty()) && segmentText != m.segment) {
        if (m.lastTrackOffset >= 0)
          processEvent(rt::Value(m.name), EVENT_FLUSH, offset, 0, {}, -1, &player);
        m.segmentNum = segmentNum;
        m.segment = segmentText;
        m.segmentLength = segmentLength;
        m.segmentChanged = true;
      }
    }
    // 6.5 Time played.
    if (code >= EVENT_STOP && m.lastEventOffset < offset) {
      m.timePlayed += offset - m.lastEventOffset;
      m.timePlayedSinseTrack += offset - m.lastEventOffset;
    }
    // 6.6 Start and end marks.
    if (code == EVENT_PLAY || code == EVENT_STOP ||
        (code == EVENT_MONITOR && m.lastEventType == 0)) {
      m.session += (code == EVENT_STOP ? "E" : "S") + internal::wholeSeconds(offset);
      m.lastEventType = code == EVENT_MONITOR ? 1 : code;
    }
    // 6.7 Seconds threshold.
    if (!report && m.lastTrackOffset >= 0 && code >= EVENT_PLAY && code <= EVENT_MONITOR) {
      double threshold = isSet(trackSeconds) ? numberOf(trackSeconds) : 0;
      if (isSetNumber(threshold) && m.timePlayedSinseTrack >= threshold) {
        report = true;
        label = "SECONDS";
      }
    }
    // 6.8
    if (code == EVENT_FLUSH) {
      vars = "None";
      events = "None";
    }
    // 6.9
    m.lastEventTimestamp = now;
    m.lastEventOffset = offset;
  }

  // 7. Completion: a close, or the end of the media, stops the playback first.
  if (code == EVENT_CLOSE || m.percent >= 100) {
    code = EVENT_CLOSE;
    processEvent(rt::Value(m.name), EVENT_STOP, -1, 0, {}, -1, &player);
    vars = "None";
    events = "None";
  }

  // 8. First time of this label.
  info.set("mediaEvent", label);
  info.set("event", label);
  info.set("player", player);
  std::string firstKey = label;
  if (label == "MILESTONE") {
    info.set("milestone", milestone);
    firstKey += "_" + milestone.toString();
  } else if (label == "OFFSET_MILESTONE") {
    info.set("offsetMilestone", offsetMilestone);
    firstKey += "_" + offsetMilestone.toString();
  }
  const bool firstTime = m.firstEventList.find(firstKey) == nullptr;
  if (firstTime)
    m.firstEventList.set(firstKey, true);
  info.set("eventFirstTime", firstTime);

  // 9.
  info.set("timePlayed", m.timePlayed);
  info.set("segmentNum", m.segmentNum);
  info.set("segment", m.segment);
  info.set("segmentLength", m.segmentLength);

  // 10.
  if (m_monitor && code != EVENT_TRACK) {
    // A copy: the app's callable may replace itself.
    Monitor monitor = m_monitor;
    monitor(m_tracker, info);
  }

  // 11.
  if (code == EVENT_CLOSE)
    removeMedia(record);

  // 12. Report, unless a nested event of this call already did.
  if (report && m.trackCount == trackCountBefore) {
    rt::Value built =
        internal::buildMediaReport(m, code, offset, vars, events, info,
                                   isSet(get("trackUsingContextData")), get("contextDataMapping"));
    sendReport(built);
    m.session.clear();
    if (m.timePlayedSinseTrack > 0)
      m.segmentChanged = false;
    m.lastMilestone = 0;
    m.lastOffsetMilestone = 0;
    m.timePlayedSinseTrack -= std::floor(m.timePlayedSinseTrack);
    m.lastTrackOffset = offset;
    ++m.trackCount;
  }
  return record;
}

}  // namespace dw::measurement

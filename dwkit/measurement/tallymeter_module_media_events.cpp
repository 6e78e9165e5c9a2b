// The media module's event processor: how one media event moves a media record (playhead,
// percent, time played, marks, segments and milestones), decides whether a report goes out, and
// what becomes of the record afterwards. Each step is a member of its own, run in order by
// `processEvent`.
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "dwkit/measurement/internal/binding_steps.h"
#include "dwkit/measurement/internal/media_report.h"
#include "dwkit/measurement/internal/media_values.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_module_media.h"
#include "dwkit/runtime/loop/date.h"
#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::measurement {

namespace {

using internal::numberOf;
using internal::splitText;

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

// The milestone entries of a comma list, each read as the decimal number at its start (NaN
// for an entry that does not begin with one).
std::vector<double> milestoneEntries(const rt::Value& list) {
  std::vector<double> entries;
  for (const std::string& entry : splitText(list.toString(), ','))
    entries.push_back(internal::leadingDecimal(entry));
  return entries;
}

}  // namespace

// What one event works on while its steps run: the call's input, the working copies of the
// settings, and what the steps decide on the way.
struct Tallymeter_Module_Media::MediaEvent {
  int code = 0;
  double offset = 0;
  rt::Value segmentNum;
  rt::Value segment;
  rt::Value segmentLength;
  const rt::Value* playerData = nullptr;

  double now = 0;
  rt::Value vars;
  rt::Value events;
  rt::Value trackMilestones;
  rt::Value trackOffsetMilestones;
  bool segmentByMilestones = false;
  bool segmentByOffsetMilestones = false;
  rt::Value trackSeconds;
  bool report = true;

  int trackCountBefore = 0;
  std::string label;
  rt::Value info;
  rt::Value player;
  rt::Value milestone;
  rt::Value offsetMilestone;
};

std::shared_ptr<MediaRecord> Tallymeter_Module_Media::processEvent(
    const rt::Value& name, int code, double offset, rt::Value segmentNum, rt::Value segment,
    rt::Value segmentLength, const rt::Value* playerData) {
  MediaEvent e;
  e.code = code;
  e.offset = offset;
  e.segmentNum = std::move(segmentNum);
  e.segment = std::move(segment);
  e.segmentLength = std::move(segmentLength);
  e.playerData = playerData;
  takeWorkingCopies(e);

  std::string cleaned = cleanName(name);
  auto found = m_media.find(cleaned);
  if (found == m_media.end())
    return nullptr;
  // Held for the whole event: a nested event or a callable may remove it from the table.
  std::shared_ptr<MediaRecord> record = found->second;
  MediaRecord& m = *record;
  rt::LifeToken life = m_life.token();
  movePlayhead(e, m);
  startMediaInfo(e, m);
  if (!passesGate(e.code, m))
    return record;
  if (!isSet(e.segment)) {
    // 5. Segment values from the record when none is given.
    e.segmentNum = m.segmentNum;
    e.segment = m.segment;
    e.segmentLength = m.segmentLength;
  }
  if (e.code != EVENT_CLOSE && !applyEvent(e, m))
    return nullptr;
  if (!completeEvent(e, m))
    return nullptr;
  finishMediaInfo(e, m);
  if (m_monitor && e.code != EVENT_TRACK) {
    // A copy: the app's callable may replace itself, or remove the module.
    Monitor monitor = m_monitor;
    try {
      monitor(m_tracker, e.info);
    } catch (const std::exception& failure) {
      // The app's callable failed: the event goes on, so that no close or report is lost.
      if (life.alive())
        rt::Runtime::current().debug().write(std::string("Media monitor failed: ") +
                                             failure.what());
    } catch (...) {
      if (life.alive())
        rt::Runtime::current().debug().write("Media monitor failed");
    }
    if (!life.alive())
      return nullptr;
  }
  if (e.code == EVENT_CLOSE)
    removeMedia(record);
  if (!reportEvent(e, m))
    return nullptr;
  return record;
}

// 1. Time and working copies of the settings.
void Tallymeter_Module_Media::takeWorkingCopies(MediaEvent& e) const {
  e.now = static_cast<double>(rt::Runtime::current().loop().nowMs()) / 1000.0;
  e.vars = get("trackVars");
  e.events = get("trackEvents");
  e.trackMilestones = get("trackMilestones");
  e.trackOffsetMilestones = get("trackOffsetMilestones");
  e.segmentByMilestones = isSet(get("segmentByMilestones"));
  e.segmentByOffsetMilestones = isSet(get("segmentByOffsetMilestones"));
  e.trackSeconds = get("trackSeconds");
  e.report = true;
}

// 2. The playhead.
void Tallymeter_Module_Media::movePlayhead(MediaEvent& e, MediaRecord& m) {
  double& offset = e.offset;
  // A playhead that is not a finite number (a player's NaN or infinity) counts as unknown.
  if (!std::isfinite(offset) || offset < 0) {
    if (m.lastEventType == 1 && m.lastEventTimestamp > 0)
      offset = e.now - m.lastEventTimestamp + m.lastEventOffset;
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
  e.trackCountBefore = m.trackCount;
}

// 3. The media information record.
void Tallymeter_Module_Media::startMediaInfo(MediaEvent& e, MediaRecord& m) {
  e.label = m.lastTrackOffset < 0 ? "OPEN" : labelOf(e.code);
  e.info = rt::Value::object();
  e.info.set("name", m.name);
  e.info.set("length", m.length);
  e.info.set("openTime", rt::Date(m.timestamp * 1000).toString());
  e.info.set("offset", m.offset);
  e.info.set("percent", m.percent);
  e.info.set("playerName", m.playerName);
  if (e.playerData)
    m.playerData = *e.playerData;
  e.player = m.playerData;
}

// 4. Gate: repeated plays, stops without a play and closes of unplayed media go no further.
bool Tallymeter_Module_Media::passesGate(int code, const MediaRecord& m) {
  if (code == EVENT_STOP && m.lastEventType != 1)
    return false;
  if ((code == EVENT_CLOSE || code == EVENT_PLAY) && m.lastEventType == code)
    return false;
  return true;
}

// 6. What an event of a set code does to the record.
bool Tallymeter_Module_Media::applyEvent(MediaEvent& e, MediaRecord& m) {
  const int code = e.code;
  const double offset = e.offset;
  // 6.1
  if (code == EVENT_PLAY)
    m.lastEventOffset = offset;
  // 6.2 Milestones, once something has been reported.
  if (code >= EVENT_PLAY && code <= EVENT_MONITOR && m.lastTrackOffset >= 0) {
    e.report = false;
    e.vars = "None";
    e.events = "None";
    if (m.lastTrackOffset != offset)
      findMilestones(e, m);
  }
  // 6.3 Segments from milestones.
  if (m.segmentGenerated || !isSet(e.segment))
    generateSegment(e, m);
  // 6.4 Segment change; a flush reports the old segment first.
  if (code != EVENT_FLUSH && !changeSegment(e, m))
    return false;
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
  if (!e.report && m.lastTrackOffset >= 0 && code >= EVENT_PLAY && code <= EVENT_MONITOR) {
    double threshold = isSet(e.trackSeconds) ? numberOf(e.trackSeconds) : 0;
    if (isSetNumber(threshold) && m.timePlayedSinseTrack >= threshold) {
      e.report = true;
      e.label = "SECONDS";
    }
  }
  // 6.8
  if (code == EVENT_FLUSH) {
    e.vars = "None";
    e.events = "None";
  }
  // 6.9
  m.lastEventTimestamp = e.now;
  m.lastEventOffset = offset;
  return true;
}

// 6.2 The percent and offset milestones this event reaches.
void Tallymeter_Module_Media::findMilestones(MediaEvent& e, MediaRecord& m) {
  const double offset = e.offset;
  double start = m.lastTrackOffset;
  if (start > offset)
    start = m.lastEventOffset;
  if (start > offset)
    start = offset;
  if (m.length > 0 && isSet(e.trackMilestones)) {
    const double startPercent = start / m.length * 100.0;
    for (double entry : milestoneEntries(e.trackMilestones)) {
      if (isSetNumber(entry) && entry > startPercent && entry <= m.percent) {
        e.report = true;
        e.label = "MILESTONE";
        m.lastMilestone = entry;
        e.milestone = entry;
        break;
      }
    }
  }
  if (isSet(e.trackOffsetMilestones)) {
    for (double entry : milestoneEntries(e.trackOffsetMilestones)) {
      if (isSetNumber(entry) && entry > start && entry <= offset) {
        e.report = true;
        e.label = "OFFSET_MILESTONE";
        m.lastOffsetMilestone = entry;
        e.offsetMilestone = entry;
        break;
      }
    }
  }
}

// 6.3 The segment made from the percent or offset milestones.
void Tallymeter_Module_Media::generateSegment(MediaEvent& e, MediaRecord& m) {
  auto generate = [&](std::vector<std::string> entries, const char* prefix, double position,
                      bool endMarker) {
    std::string previous = "0";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const bool isEnd = endMarker && i + 1 == entries.size();
      const double value = internal::leadingDecimal(entries[i]);
      if (isEnd || (isSetNumber(value) && position < value)) {
        e.segmentNum = static_cast<double>(i + 1);
        e.segment = std::string(prefix) + previous + "-" +
                    (isEnd ? std::string("E") : rt::numberToString(value));
        return;
      }
      if (!std::isnan(value))
        previous = rt::numberToString(value);
    }
  };
  if (e.segmentByMilestones && isSet(e.trackMilestones) && m.length > 0) {
    std::vector<std::string> entries = splitText(e.trackMilestones.toString(), ',');
    entries.push_back("100");
    generate(std::move(entries), "M:", m.percent, false);
  } else if (e.segmentByOffsetMilestones && isSet(e.trackOffsetMilestones)) {
    std::vector<std::string> entries = splitText(e.trackOffsetMilestones.toString(), ',');
    const bool endMarker = !(m.length > 0);
    entries.push_back(endMarker ? std::string("E") : rt::numberToString(m.length));
    generate(std::move(entries), "O:", e.offset, endMarker);
  }
  if (isSet(e.segment))
    m.segmentGenerated = true;
}

// 6.4 A change of segment: the old one is flushed when something was reported before.
bool Tallymeter_Module_Media::changeSegment(MediaEvent& e, MediaRecord& m) {
  const std::string segmentText = isSet(e.segment) ? e.segment.toString() : std::string();
  if ((segmentText.empty() && m.segment.empty()) || segmentText == m.segment)
    return true;
  if (m.lastTrackOffset >= 0) {
    rt::LifeToken life = m_life.token();
    processEvent(rt::Value(m.name), EVENT_FLUSH, e.offset, 0, {}, -1, &e.player);
    if (!life.alive())
      return false;
  }
  m.segmentNum = e.segmentNum;
  m.segment = segmentText;
  m.segmentLength = e.segmentLength;
  m.segmentChanged = true;
  return true;
}

// 7. Completion: a close, or the end of the media, stops the playback first.
bool Tallymeter_Module_Media::completeEvent(MediaEvent& e, MediaRecord& m) {
  if (e.code != EVENT_CLOSE && m.percent < 100)
    return true;
  e.code = EVENT_CLOSE;
  if (!m.completing) {
    // Once per record: the stop's own segment flush may reach the end again, and its
    // completion must not stop the record anew (the stop in progress does).
    m.completing = true;
    rt::LifeToken life = m_life.token();
    processEvent(rt::Value(m.name), EVENT_STOP, -1, 0, {}, -1, &e.player);
    m.completing = false;
    if (!life.alive())
      return false;
  }
  e.vars = "None";
  e.events = "None";
  return true;
}

// 8. and 9. The event label's first time, and the record's totals.
void Tallymeter_Module_Media::finishMediaInfo(MediaEvent& e, MediaRecord& m) {
  rt::Value& info = e.info;
  info.set("mediaEvent", e.label);
  info.set("event", e.label);
  info.set("player", e.player);
  // Each milestone reached goes into the record, also when both kinds are reached at once
  // (the label then names the offset milestone).
  if (!e.milestone.isNull())
    info.set("milestone", e.milestone);
  if (!e.offsetMilestone.isNull())
    info.set("offsetMilestone", e.offsetMilestone);
  std::string firstKey = e.label;
  if (e.label == "MILESTONE")
    firstKey += "_" + e.milestone.toString();
  else if (e.label == "OFFSET_MILESTONE")
    firstKey += "_" + e.offsetMilestone.toString();
  const bool firstTime = m.firstEventList.find(firstKey) == nullptr;
  if (firstTime)
    m.firstEventList.set(firstKey, true);
  info.set("eventFirstTime", firstTime);

  info.set("timePlayed", m.timePlayed);
  info.set("segmentNum", m.segmentNum);
  info.set("segment", m.segment);
  info.set("segmentLength", m.segmentLength);
}

// 12. Report, unless a nested event of this call already did.
bool Tallymeter_Module_Media::reportEvent(MediaEvent& e, MediaRecord& m) {
  if (!e.report || m.trackCount != e.trackCountBefore)
    return true;
  rt::Value built =
      internal::buildMediaReport(m, e.code, e.offset, e.vars, e.events, e.info,
                                 isSet(get("trackUsingContextData")), get("contextDataMapping"));
  rt::LifeToken life = m_life.token();
  sendReport(built);
  // Only the record from here on: the report may have removed the module.
  m.session.clear();
  if (m.timePlayedSinseTrack > 0)
    m.segmentChanged = false;
  m.lastMilestone = 0;
  m.lastOffsetMilestone = 0;
  m.timePlayedSinseTrack -= std::floor(m.timePlayedSinseTrack);
  m.lastTrackOffset = e.offset;
  ++m.trackCount;
  return life.alive();
}

}  // namespace dw::measurement

#include "dwkit/measurement/internal/media_report.h"

#include <string>

#include "dwkit/measurement/internal/binding_steps.h"
#include "dwkit/measurement/internal/media_values.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_module_media.h"

namespace dw::measurement::internal {

namespace {

constexpr std::string_view MEDIA_KEY_PREFIX = "a.media.";

std::string filterText(const rt::Value& filter) {
  return Tallymeter::isSet(filter) ? filter.toString() : std::string();
}

// Appends ",name" to a set filter; an unset filter stays as it is.
void extendFilter(std::string& filter, std::string_view name) {
  if (!filter.empty()) {
    filter += ',';
    filter += name;
  }
}

void buildPageEvent(rt::Value& report, MediaRecord& record, int code, double offset) {
  if (!record.viewTracked) {
    report.set("pe", "m_s");
    record.viewTracked = true;
  } else {
    report.set("pe", code == Tallymeter_Module_Media::EVENT_TRACK ? "m_i" : "m_o");
  }
  std::string marks;
  if (record.lastTrackOffset >= 0)
    marks += "L" + wholeSeconds(record.lastTrackOffset);
  marks += record.session;
  if (code != Tallymeter_Module_Media::EVENT_CLOSE && code != Tallymeter_Module_Media::EVENT_STOP)
    marks += "L" + wholeSeconds(offset);

  std::string pev3 = Tallymeter::ape(record.name);
  pev3 += MEDIA_FIELD_SEPARATOR;
  pev3 += record.length > 0 ? wholeSeconds(record.length) : std::string("1");
  pev3 += MEDIA_FIELD_SEPARATOR;
  pev3 += Tallymeter::ape(record.playerName);
  pev3 += MEDIA_FIELD_SEPARATOR;
  pev3 += wholeSeconds(record.timePlayed);
  pev3 += MEDIA_FIELD_SEPARATOR;
  pev3 += std::to_string(record.timestamp);
  pev3 += MEDIA_FIELD_SEPARATOR;
  pev3 += marks;
  report.set("pev3", std::move(pev3));
}

void applyMapping(rt::Value& report, const rt::Value& context, const rt::Value& mapping,
                  std::string& vars, std::string& events) {
  std::string events2;
  auto addEvent = [&](std::string_view entry) {
    if (!events2.empty())
      events2 += ',';
    events2 += entry;
  };
  extendFilter(vars, "events");
  auto contextValue = [&](std::string_view key) -> rt::Value {
    const rt::Value* v = context.find(key);
    return v ? *v : rt::Value();
  };
  for (const auto& [key, target] : mapping.asObject()) {
    std::string suffix;
    if (key.size() > MEDIA_KEY_PREFIX.size() && key.starts_with(MEDIA_KEY_PREFIX))
      suffix = key.substr(MEDIA_KEY_PREFIX.size());
    if (target.isString()) {
      for (const std::string& name : splitText(target.asString(), ',')) {
        if (key == "a.contentType") {
          if (vars.empty())
            vars = name;
          else
            extendFilter(vars, name);
          report.set(name, contextValue(key));
        } else if (suffix == "view" || suffix == "segmentView" || suffix == "timePlayed") {
          extendFilter(events, name);
          rt::Value value = contextValue(key);
          if (suffix == "timePlayed") {
            if (Tallymeter::isSet(value))
              addEvent(name + "=" + value.toString());
          } else if (value.isBool() && value.toBool()) {
            addEvent(name);
          }
        } else if (suffix == "segment" && Tallymeter::isSet(contextValue("a.media.segmentNum"))) {
          extendFilter(vars, name);
          report.set(name, contextValue("a.media.segmentNum").toString() + ":" +
                               contextValue(key).toString());
        } else if (!suffix.empty()) {
          extendFilter(vars, name);
          report.set(name, contextValue(key));
        }
      }
    } else if (suffix == "milestones" || suffix == "offsetMilestones") {
      rt::Value reached = contextValue(key.substr(0, key.size() - 1));
      if (Tallymeter::isSet(reached)) {
        const rt::Value* eventName = target.find(reached.toString());
        if (eventName && Tallymeter::isSet(*eventName)) {
          extendFilter(events, eventName->toString());
          addEvent(eventName->toString());
        }
      }
    }
  }
  report.set("events2", std::move(events2));
  report.set("contextData", rt::Value());
}

void buildContextData(rt::Value& report, MediaRecord& record, const rt::Value& mapping,
                      std::string& vars, std::string& events) {
  rt::Value context = rt::Value::object();
  context.set("a.contentType", "video");
  context.set("a.media.name", record.name);
  context.set("a.media.playerName", record.playerName);
  if (record.length > 0)
    context.set("a.media.length", record.length);
  context.set("a.media.timePlayed", std::trunc(record.timePlayedSinseTrack));
  if (!record.viewTracked) {
    context.set("a.media.view", true);
    report.set("pe", "m_s");
    record.viewTracked = true;
  } else {
    report.set("pe", "m_i");
  }
  if (!record.segment.empty()) {
    context.set("a.media.segmentNum", record.segmentNum);
    context.set("a.media.segment", record.segment);
    if (record.length > 0)
      context.set("a.media.segmentLength", record.segmentLength);
    if (record.segmentChanged && record.timePlayedSinseTrack > 0)
      context.set("a.media.segmentView", true);
  }
  if (record.lastMilestone > 0)
    context.set("a.media.milestone", record.lastMilestone);
  if (record.lastOffsetMilestone > 0)
    context.set("a.media.offsetMilestone", record.lastOffsetMilestone);

  if (!vars.empty()) {
    for (const auto& member : context.asObject())
      vars += ",contextData." + member.first;
  }
  report.set("pev3", "video");
  report.set("contextData", context);
  if (Tallymeter::isSet(mapping) && mapping.isObject())
    applyMapping(report, context, mapping, vars, events);
}

}  // namespace

rt::Value buildMediaReport(MediaRecord& record, int code, double offset, const rt::Value& vars,
                           const rt::Value& events, const rt::Value& media, bool contextForm,
                           const rt::Value& mapping) {
  rt::Value report = rt::Value::object();
  report.set("contextData", rt::Value::object());
  rt::Value bindable = rt::Value::object();
  bindable.set("media", media);
  report.set("bindable", std::move(bindable));
  std::string varFilter = filterText(vars);
  std::string eventFilter = filterText(events);
  if (contextForm)
    buildContextData(report, record, mapping, varFilter, eventFilter);
  else
    buildPageEvent(report, record, code, offset);
  report.set("linkTrackVars", std::move(varFilter));
  report.set("linkTrackEvents", std::move(eventFilter));
  return report;
}

}  // namespace dw::measurement::internal

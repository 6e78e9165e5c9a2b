// Tracking calls, override tables, queuing during remote configuration, the start-up delay and
// the start-up call of the tracker, and the effects of its assignments.
#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

#include "dwkit/measurement/internal/variable_lists.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_xml.h"
#include "dwkit/runtime/net/http_client.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::measurement {

namespace {

// The per-call variables that every call leaves absent.
constexpr const char* PER_CALL_VARIABLES[] = {"referrer",
                                              "pe",
                                              "pev1",
                                              "pev2",
                                              "pev3",
                                              "linkObject",
                                              "linkURL",
                                              "linkName",
                                              "linkType",
                                              "objectID",
                                              "lightProfileID",
                                              "retrieveLightProfiles",
                                              "deleteLightProfiles"};

// The settings whose assignment is mirrored to the movie in the legacy generation.
constexpr const char* MIRRORED[] = {"version", "pageName", "charSet",
                                    "pageURL", "movieID",  "trackClickMap"};

// The configuration flags an override converts to truth values.
constexpr const char* FLAGS[] = {"trackDownloadLinks",   "trackExternalLinks", "trackClickMap",
                                 "linkLeaveQueryString", "autoTrack",          "trackLocal",
                                 "debugTracking",        "trackOnLoad"};

// The longest start-up delay taken as it is (about 24 days); longer ones wait this long.
constexpr double MAX_DELAY_MS = 2147483647.0;

template <std::size_t N>
bool among(const char* const (&names)[N], std::string_view name) {
  for (const char* n : names) {
    if (name == n)
      return true;
  }
  return false;
}

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The integer at the start of `text` (blanks first allowed, then a sign); NaN when there is none.
double leadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9')
    return std::nan("");
  double n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    n = n * 10 + (text[i] - '0');
  return negative ? -n : n;
}

// Copies into `incoming` (a table) every entry of `current` whose value there is unset.
void mergeMissing(rt::Value& incoming, const rt::Value& current) {
  for (const auto& [key, value] : current.asObject()) {
    if (!Tallymeter::isSet(incoming, key))
      incoming.set(key, value);
  }
}

// Every account variable, then every configuration name, with its position in that order.
struct NameOrder {
  std::vector<const std::string*> names;
  std::unordered_map<std::string_view, std::size_t> positions;
};

const NameOrder& nameOrder() {
  static const NameOrder order = [] {
    NameOrder o;
    const internal::VariableLists& lists = internal::variableLists();
    for (const auto* list : {&lists.account, &lists.accountConfig}) {
      for (const std::string& name : *list) {
        o.positions.emplace(name, o.names.size());
        o.names.push_back(&name);
      }
    }
    return o;
  }();
  return order;
}

// The conversion an override applies to configuration name `name`: flags become truth values
// (a text only when it is "true" in any case), `delayTracking` a number (a text's leading
// integer, anything else not a number 0).
void convertConfigValue(const std::string& name, rt::Value& value) {
  if (among(FLAGS, name)) {
    const bool flag =
        value.isString() ? lowerCase(value.asString()) == "true" : Tallymeter::isSet(value);
    value = rt::Value(flag);
  } else if (name == "delayTracking") {
    if (value.isString()) {
      value = rt::Value(leadingInteger(value.asString()));
    } else if (!value.isNumber()) {
      value = rt::Value(0);
    }
  }
}

}  // namespace

// --- assignments -------------------------------------------------------------------------------

void Tallymeter::set(std::string_view name, rt::Value value) {
  if (name == "configURL") {
    assignConfigURL(std::move(value));
    return;
  }
  if (name == "movie") {
    m_movieObject = rt::DisplayObjectRef();
    store("movie", std::move(value));
    movieAssigned();
    return;
  }
  if (name == "linkObject")
    m_linkObject = rt::DisplayObjectRef();
  store(name, std::move(value));
  if (name == "trackOnLoad") {
    if (isSet(get(name)) && !(m_startupTimer && m_startupTimer->running())) {
      if (!m_startupTimer) {
        m_startupTimer = std::make_unique<rt::Timer>(
            rt::Runtime::current().loop(), CHECK_INTERVAL_MS,
            m_life.bind([this] { guarded("start-up check", [this] { startupCheck(); }); }));
      }
      m_startupTimer->start();
    }
  } else if (name == "useExternalVariables") {
    if (isSet(get(name)))
      updateExternalVariables();
  } else if (name == "moduleMediaVariables") {
    updateModules();
  } else if (among(MIRRORED, name)) {
    mirror(name);
  }
}

void Tallymeter::mirror(std::string_view name) {
  if (!legacyGeneration())
    return;
  std::string member = "s_s_" + std::string(name);
  if (rt::DisplayObject* movie = movieObject()) {
    movie->setMember(member, get(name));
  } else if (rt::Value* table = m_values.find("movie"); table && table->isObject()) {
    table->set(member, get(name));
  }
}

void Tallymeter::setMovie(rt::DisplayObject* movie) {
  m_movieObject = rt::DisplayObjectRef(movie);
  store("movie", nullptr);
  movieAssigned();
}

bool Tallymeter::hasMovie() const {
  return movieObject() != nullptr || isSet(get("movie"));
}

void Tallymeter::movieAssigned() {
  if (m_livePreview)
    return;
  store("ssl", lowerCase(getMovieURL()).starts_with("https:"));
  if (!hasMovie())
    return;
  if (legacyGeneration()) {
    if (rt::DisplayObject* movie = movieObject()) {
      movie->setMemberObject("s_s", this);
    } else if (rt::Value* table = m_values.find("movie"); table && table->isObject()) {
      table->set("s_s", SELF);
    }
    for (const char* name : MIRRORED)
      mirror(name);
  }
  updateExternalVariables();
  updateModules();
}

void Tallymeter::updateModules() {
  TallymeterModule* media = module("Media");
  if (!media)
    return;
  if (const rt::Value& settings = get("moduleMediaVariables"); isSet(settings)) {
    rt::Value copy = settings;
    media->variableOverridesApply(copy);
  }
  media->refreshAutoTrack();
}

void Tallymeter::assignConfigURL(rt::Value url) {
  if (url == get("configURL"))
    return;
  store("configURL", url);
  if (!isSet(url))
    return;
  if (!m_configLoader) {
    try {
      m_configLoader = std::make_unique<Tallymeter_XML>(*this);
    } catch (const std::exception& e) {
      // No HTTP client: there is nothing to wait for, so calls go on unqueued.
      rt::Runtime::current().debug().write(std::string("Tallymeter: remote configuration: ") +
                                           e.what());
      return;
    }
    m_configLoader->setOnDataReady("variableOverridesApply");
  }
  m_configLoader->setUrl(url.toString());
}

void Tallymeter::guarded(const char* what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    rt::Runtime::current().debug().write(std::string("Tallymeter: ") + what +
                                         " failed: " + e.what());
  } catch (...) {
    // A host's callable may throw anything; it must not skip what follows the call.
    rt::Runtime::current().debug().write(std::string("Tallymeter: ") + what +
                                         " failed: an exception of unknown type");
  }
}

// --- tracking calls ----------------------------------------------------------------------------

void Tallymeter::track(rt::Value overrides) {
  if (m_buildingQuery)
    return;  // called from a binding of the query under construction
  if (m_livePreview)
    return;
  const std::int64_t now = rt::Runtime::current().loop().nowMs();
  const std::string buster = cacheBuster(now);
  const std::string datePair = dateTimePair(now);
  const internal::VariableLists& lists = internal::variableLists();

  if (const rt::Value other = get("otherVariables"); isSet(other)) {
    for (const auto* names : {&lists.account, &lists.accountConfig}) {
      for (const std::string& name : *names) {
        if (isSet(other, name))
          set(name, *other.find(name));
      }
    }
  }

  const bool hasOverrides = isSet(overrides) && overrides.isObject();
  if (m_configLoader && !m_configLoader->loaded()) {
    QueuedCall call;
    call.setVariables = rt::Value::object();
    variableOverridesBuild(call.setVariables, true);
    // The replay must not point `configURL` back at the address of the call's time: a document
    // that names another document would otherwise make the two load each other for ever.
    call.setVariables.erase("configURL");
    if (hasOverrides)
      call.variableOverrides = overrides;
    m_bufferQueue.push_back(std::move(call));
    if (!m_bufferTimer) {
      m_bufferTimer = std::make_unique<rt::Timer>(
          rt::Runtime::current().loop(), CHECK_INTERVAL_MS,
          m_life.bind([this] { guarded("buffer check", [this] { bufferCheck(); }); }));
    }
    m_bufferTimer->start();
  } else {
    std::vector<rt::Value> snapshot;
    if (hasOverrides) {
      snapshot = takeSnapshot();
      variableOverridesApply(overrides);
    }
    if (isSet(get("usePlugins")) && hasCallable("doPlugins")) {
      const rt::LifeToken life = m_life.token();
      guarded("doPlugins", [this] { callMember("doPlugins", {}); });
      if (!life.alive())
        return;  // the hook destroyed the tracker
    }
    if (isSet(get("account"))) {
      // Contained so that the snapshot below is always restored; a binding met while the
      // query is built may destroy the tracker, and then nothing more is done.
      const rt::LifeToken life = m_life.token();
      guarded("tracking call", [&] {
        if (!isSet(get("pageURL")))
          set("pageURL", getMovieURL());
        if (!isSet(get("referrer")) && !m_referrerMarker) {
          std::optional<std::string> referrer;
          if (std::shared_ptr<rt::PageBridge> page = pageBridge()) {
            try {
              referrer = page->referrer();
            } catch (const std::exception&) {
              referrer.reset();
            }
          }
          set("referrer", referrer ? rt::Value(*referrer) : rt::Value());
          m_referrerMarker = true;
        }
        makeRequest(buster, datePair);
      });
      if (!life.alive())
        return;
    }
    if (hasOverrides)
      restoreSnapshot(snapshot);
  }
  for (const char* name : PER_CALL_VARIABLES)
    unset(name);
  m_linkObject = rt::DisplayObjectRef();
}

void Tallymeter::trackLink(rt::Value linkObject, rt::Value linkType, rt::Value linkName,
                           rt::Value overrides) {
  if (m_buildingQuery)
    return;
  if (linkObject.isString() && isSet(linkObject)) {
    rt::Value table = rt::Value::object();
    table.set("url", std::move(linkObject));
    linkObject = std::move(table);
  }
  set("linkObject", std::move(linkObject));
  set("linkType", std::move(linkType));
  set("linkName", std::move(linkName));
  track(std::move(overrides));
}

void Tallymeter::trackLink(rt::DisplayObject* linkObject, rt::Value linkType, rt::Value linkName,
                           rt::Value overrides) {
  if (m_buildingQuery)
    return;
  setLinkObject(linkObject);
  set("linkType", std::move(linkType));
  set("linkName", std::move(linkName));
  track(std::move(overrides));
}

void Tallymeter::setLinkObject(rt::DisplayObject* linkObject) {
  set("linkObject", nullptr);
  m_linkObject = rt::DisplayObjectRef(linkObject);
}

void Tallymeter::trackLight(rt::Value profileId, rt::Value storeForSeconds, rt::Value incrementBy,
                            rt::Value overrides) {
  if (m_buildingQuery)
    return;
  set("lightProfileID", std::move(profileId));
  set("lightStoreForSeconds", std::move(storeForSeconds));
  set("lightIncrementBy", std::move(incrementBy));
  track(std::move(overrides));
}

// --- override tables ---------------------------------------------------------------------------

void Tallymeter::variableOverridesApply(rt::Value& table) {
  if (!table.isObject())
    return;
  const internal::VariableLists& lists = internal::variableLists();
  const bool restoring = isSet(table, "^restoring");

  // The table's members by name: a snapshot holds some four hundred, and each of the names
  // below is looked up twice. Positions stay valid: members are only appended.
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(table.asObject().size());
  for (std::size_t i = 0; i < table.asObject().size(); ++i)
    index.emplace(table.asObject()[i].first, i);
  auto lookup = [&](const std::string& name) -> const rt::Value* {
    auto it = index.find(name);
    return it == index.end() ? nullptr : &table.asObject()[it->second].second;
  };
  auto write = [&](const std::string& name, const rt::Value& value) {
    auto it = index.find(name);
    if (it != index.end()) {
      table.asObject()[it->second].second = value;
    } else {
      index.emplace(name, table.asObject().size());
      table.asObject().emplace_back(name, value);
    }
  };
  std::string marker = "!";

  // Whether the table's value for `name` applies: a set value, or whatever it holds (absent
  // included) when "!" and the name is set. The value is copied into `out`.
  auto applicable = [&](const std::string& name, rt::Value& out) {
    const rt::Value* value = lookup(name);
    marker.resize(1);
    marker += name;
    const rt::Value* forced = value && isSet(*value) ? nullptr : lookup(marker);
    if ((value && isSet(*value)) || (forced && isSet(*forced))) {
      out = value ? *value : rt::Value();
      return true;
    }
    return false;
  };
  auto mergeInto = [&](const std::string& name, rt::Value& value) {
    const rt::Value& current = get(name);
    if (!restoring && isSet(current) && current.isObject() && value.isObject()) {
      mergeMissing(value, current);
      write(name, value);  // the caller's table receives the tracker's missing entries
    }
  };

  // The names the table speaks of, in list order: account variables, then configuration
  // names. Walking the table's keys instead of the 222 names keeps small tables cheap.
  const NameOrder& order = nameOrder();
  std::vector<std::size_t> hits;
  for (const auto& [key, member] : table.asObject()) {
    std::string_view name = key;
    if (name.starts_with('!'))
      name.remove_prefix(1);
    if (auto it = order.positions.find(name); it != order.positions.end())
      hits.push_back(it->second);
  }
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());

  rt::Value value;
  for (std::size_t position : hits) {
    const std::string& name = *order.names[position];
    if (!applicable(name, value))
      continue;
    if (position < lists.account.size()) {
      if (name == "contextData" || name == "retrieveLightData")
        mergeInto(name, value);
      set(name, std::move(value));
      continue;
    }
    if (name == "bindable") {
      mergeInto(name, value);
    } else {
      convertConfigValue(name, value);
    }
    write(name, value);
    set(name, std::move(value));
  }

  // Keys "a.b" become member b of a nested table a; the keys are collected before any table is
  // added.
  std::vector<std::string> dotted;
  for (const auto& [key, value] : table.asObject()) {
    std::size_t dot = key.find('.');
    if (dot != std::string::npos && key.find('.', dot + 1) == std::string::npos)
      dotted.push_back(key);
  }
  // The nested tables' members by name, made on first use: a table may hold very many keys.
  std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> nestedIndex;
  for (const std::string& key : dotted) {
    std::size_t dot = key.find('.');
    std::string first = key.substr(0, dot);
    std::string second = key.substr(dot + 1);
    rt::Value value = *lookup(key);
    const rt::Value* nested = lookup(first);
    auto known = nestedIndex.find(first);
    if (!nested || !isSet(*nested) || !nested->isObject()) {
      write(first, rt::Value::object());
      known = nestedIndex.insert_or_assign(first, std::unordered_map<std::string, std::size_t>{})
                  .first;
    } else if (known == nestedIndex.end()) {
      known = nestedIndex.try_emplace(first).first;
      const rt::Value::Object& members = nested->asObject();
      for (std::size_t i = 0; i < members.size(); ++i)
        known->second.emplace(members[i].first, i);
    }
    rt::Value::Object& members = table.asObject()[index.at(first)].second.asObject();
    auto [at, added] = known->second.try_emplace(second, members.size());
    if (added)
      members.emplace_back(std::move(second), std::move(value));
    else
      members[at->second].second = std::move(value);
  }

  std::vector<std::string> nestedKeys;
  for (const auto& [key, value] : table.asObject()) {
    if (value.isObject())
      nestedKeys.push_back(key);
  }
  for (const std::string& key : nestedKeys) {
    auto position = index.find(key);
    if (position == index.end())
      continue;
    rt::Value* value = &table.asObject()[position->second].second;
    if (!value->isObject())
      continue;
    if (key == "config") {
      if (m_configNesting >= MAX_CONFIG_NESTING) {
        rt::Runtime::current().debug().write(
            "Tallymeter: an override table nests \"config\" deeper than " +
            std::to_string(MAX_CONFIG_NESTING) + " levels; the deeper tables are ignored");
        continue;
      }
      // Applied on a copy that is written back: the nested table may change the outer one.
      rt::Value nested = *value;
      ++m_configNesting;
      struct Leave {
        int& depth;
        ~Leave() { --depth; }
      } leave{m_configNesting};
      variableOverridesApply(nested);
      write(key, nested);
    } else if (char c = key[0]; !(c >= 'a' && c <= 'z')) {
      if (TallymeterModule* owned = module(key)) {
        rt::Value settings = *value;
        owned->variableOverridesApply(settings);
        write(key, settings);
      }
    }
  }
}

std::vector<rt::Value> Tallymeter::takeSnapshot() const {
  std::vector<rt::Value> values;
  values.reserve(m_snapshotSlots.size());
  for (const rt::Value* slot : m_snapshotSlots)
    values.push_back(*slot);
  return values;
}

void Tallymeter::restoreSnapshot(std::vector<rt::Value>& snapshot) {
  // What applying the snapshot as a restoring override table does: every name takes its value
  // back (unset ones included) with the configuration conversions and without merging. Names
  // whose value did not change are left alone; assigning them again would change nothing.
  const NameOrder& order = nameOrder();
  const std::size_t accountCount = internal::variableLists().account.size();
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    rt::Value& value = snapshot[i];
    const std::string& name = *order.names[i];
    if (i >= accountCount && name != "bindable")
      convertConfigValue(name, value);
    if (value == *m_snapshotSlots[i])
      continue;
    set(name, std::move(value));
  }
}

void Tallymeter::variableOverridesBuild(rt::Value& target, bool withoutMarkers) const {
  if (!target.isObject())
    target = rt::Value::object();
  const internal::VariableLists& lists = internal::variableLists();
  rt::Value::Object& members = target.asObject();
  // The names the target already holds, so that the members can be appended without a search.
  std::unordered_map<std::string, std::size_t> held;
  for (std::size_t i = 0; i < members.size(); ++i)
    held.emplace(members[i].first, i);
  auto put = [&](std::string name, rt::Value value) {
    auto it = held.find(name);
    if (it != held.end()) {
      members[it->second].second = std::move(value);
      return;
    }
    held.emplace(name, members.size());
    members.emplace_back(std::move(name), std::move(value));
  };
  members.reserve(members.size() + 2 * (lists.account.size() + lists.accountConfig.size()));
  for (const auto* names : {&lists.account, &lists.accountConfig}) {
    for (const std::string& name : *names) {
      auto it = held.find(name);
      if (it != held.end() && isSet(members[it->second].second))
        continue;
      const rt::Value& value = get(name);
      const bool unset = !isSet(value);
      put(name, value);
      if (!withoutMarkers && unset)
        put("!" + name, 1);
    }
  }
}

// --- sending -----------------------------------------------------------------------------------

void Tallymeter::makeRequest(const std::string& cacheBuster, const std::string& datePair) {
  if (!isSet(get("trackingServer")) && !isSet(get("trackingServerBase")) &&
      !isSet(get("defaultTrackingServerBase"))) {
    // Without a domain the host would be "<account>.112.": nowhere worth sending to.
    rt::Runtime::current().debug().write(
        "Tallymeter: no collection domain is set (trackingServer, trackingServerBase or "
        "defaultTrackingServerBase); the request is dropped");
    return;
  }
  const rt::LifeToken life = m_life.token();
  std::string query = buildQuery(datePair);
  if (!life.alive())
    return;  // a binding destroyed the tracker
  sendRequest(requestURL(cacheBuster, query));
}

void Tallymeter::sendRequest(std::string url) {
  if (m_livePreview)
    return;
  const rt::Value& runtimeVersion = get("zorvaVersion");
  const std::string movieURL = getMovieURL();
  const bool pass = isSet(get("trackLocal")) ||
                    (runtimeVersion.isNumber() && runtimeVersion.toNumber() < 8) ||
                    movieURL.empty() || lowerCase(movieURL).starts_with("http");
  if (!pass)
    return;
  rt::Value* list = m_values.find("requestList");
  if (!list || !list->isArray()) {
    store("requestList", rt::Value::array());
    list = m_values.find("requestList");
  }
  list->push(rt::Value(std::move(url)));

  const rt::Value& delay = get("delayTracking");
  if (!isSet(delay) || m_delayStage == 2) {
    flushRequestList();
    return;
  }
  if (m_delayStage != 0)
    return;  // the delay runs: the request waits in the list
  m_delayStage = 1;
  double ms = delay.isNumber() ? delay.toNumber() : leadingInteger(delay.toString());
  if (!(ms >= 0))
    ms = 0;
  ms = std::min(ms, MAX_DELAY_MS);
  m_delayTimer = std::make_unique<rt::Timer>(
      rt::Runtime::current().loop(), static_cast<std::int64_t>(ms), m_life.bind([this] {
        m_delayTimer->stop();
        m_delayStage = 2;
        guarded("delayed sending", [this] { flushRequestList(); });
      }));
  m_delayTimer->start();
}

void Tallymeter::flushRequestList() {
  rt::Value list = get("requestList");
  unset("requestList");
  // Requests held back by the start-up delay before the tracker entered live preview stay
  // unsent too: in live preview nothing leaves.
  if (!list.isArray() || m_livePreview)
    return;
  const std::shared_ptr<rt::HttpClient>& http = rt::Runtime::current().http();
  for (const rt::Value& entry : list.asArray()) {
    std::string url = entry.toString();
    if (isSet(get("debugTracking"))) {
      std::string text = "Tallymeter Debug: " + url;
      std::size_t start = 0;
      while (true) {
        std::size_t end = url.find('&', start);
        text += "\n\t";
        text += epa(rt::Value(url.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos)
          break;
        start = end + 1;
      }
      logDebug(text);
    }
    if (!http)
      continue;
    rt::HttpRequest request;
    request.url = std::move(url);
    try {
      http->sendAndForget(std::move(request));
    } catch (const std::exception&) {
      // The answer and every failure of a tracking request are ignored.
    }
  }
}

// --- timers ------------------------------------------------------------------------------------

void Tallymeter::startupCheck() {
  if (!isSet(get("account")) || !hasMovie())
    return;
  m_startupTimer->stop();
  if (isSet(get("trackOnLoad")) && !m_startupDone) {
    m_startupDone = true;
    track();
  }
}

void Tallymeter::bufferCheck() {
  if (!m_bufferQueue.empty() && m_configLoader && !m_configLoader->loaded())
    return;
  m_bufferTimer->stop();
  // Taken out first: a replayed call that meets a new load queues afresh.
  std::vector<QueuedCall> queue = std::move(m_bufferQueue);
  m_bufferQueue.clear();
  const rt::LifeToken life = m_life.token();
  for (QueuedCall& call : queue) {
    variableOverridesApply(call.setVariables);
    track(std::move(call.variableOverrides));
    if (!life.alive())
      return;
  }
}

}  // namespace dw::measurement

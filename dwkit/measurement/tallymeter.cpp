#include "dwkit/measurement/tallymeter.h"

#include <cmath>
#include <ctime>

#include "dwkit/measurement/internal/text_forms.h"
#include "dwkit/measurement/internal/variable_lists.h"
#include "dwkit/measurement/tallymeter_module_click_map.h"
#include "dwkit/measurement/tallymeter_module_media.h"
#include "dwkit/measurement/tallymeter_records.h"
#include "dwkit/measurement/tallymeter_xml.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/text/text.h"

namespace dw::measurement {

using internal::firstCharacters;
using internal::listedBetweenCommas;
using internal::textForm;
using internal::VariableRule;

namespace {

constexpr std::int64_t THREE_HOURS_MS = 10800000;
constexpr double CACHE_BUSTER_RANGE = 10000000000000.0;  // 10^13
constexpr std::size_t HIER_LIMIT = 255;
constexpr std::size_t OBJECT_ID_LIMIT = 100;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::string toLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void replaceAll(std::string& text, std::string_view find, std::string_view replacement) {
  if (find.empty())
    return;
  std::size_t pos = 0;
  while ((pos = text.find(find, pos)) != std::string::npos) {
    text.replace(pos, find.size(), replacement);
    pos += replacement.size();
  }
}

// The major number of a runtime version text such as "LNX 11,2,202,235": the leading digits of
// the second blank-separated word; NaN when there are none.
double majorRuntimeVersion(std::string_view version) {
  std::size_t blank = version.find(' ');
  if (blank == std::string_view::npos)
    return std::nan("");
  std::string_view word = version.substr(blank + 1);
  word = word.substr(0, word.find(' '));
  word = word.substr(0, word.find(','));
  double major = 0;
  std::size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') {
    major = major * 10 + (word[digits] - '0');
    ++digits;
  }
  return digits == 0 ? std::nan("") : major;
}

// Keeps the entries of the comma list `events` whose event name (up to "=", then up to ":") the
// events filter lists between commas.
std::string filterEvents(std::string_view events, std::string_view filter) {
  std::string out;
  bool first = true;
  std::size_t start = 0;
  while (start <= events.size()) {
    std::size_t end = events.find(',', start);
    if (end == std::string_view::npos)
      end = events.size();
    std::string_view entry = events.substr(start, end - start);
    std::string_view name = entry.substr(0, entry.find('='));
    name = name.substr(0, name.find(':'));
    if (listedBetweenCommas(filter, name)) {
      if (!first)
        out += ',';
      out += entry;
      first = false;
    }
    start = end + 1;
  }
  return out;
}

// `text` with `extra` appended, after a "," only when `text` is non-empty.
std::string withMerged(std::string text, const std::string& extra) {
  if (!extra.empty()) {
    if (!text.empty())
      text += ',';
    text += extra;
  }
  return text;
}

}  // namespace

Tallymeter::Tallymeter() : Tallymeter(ConstructionTable{}) {}

Tallymeter::Tallymeter(ConstructionTable table) : m_generator(std::random_device{}()) {
  rt::Runtime& runtime = rt::Runtime::current();
  set("version", VERSION);
  set("zorvaVersion", majorRuntimeVersion(runtime.device().runtimeVersion()));
  set("bindable", rt::Value(rt::Value::Object{{"s", SELF}}));
  // Before the click map's own listener: the movie is known when the click map hears "added".
  m_addedListener = rt::makeListener(m_life.bind([this](const rt::EventPtr&) {
    guarded("attachment", [this] { onAdded(); });
  }));
  displayEvents().addEventListener(rt::DisplayObjectContainer::ADDED, m_addedListener);
  set("ssl", false);
  set("mobile", false);
  set("zorvaQSVersion", 3);
  set("fromLoomset", false);
  set("charSet", "");
  set("pageName", "");
  set("pageURL", "");
  set("movieID", "");
  set("trackClickMap", false);
  set("autoTrack", false);
  set("trackLocal", true);
  set("debugTracking", false);
  set("trackOnLoad", false);
  set("useExternalVariables", false);
  set("contextData", rt::Value::object());
  set("retrieveLightData", rt::Value::object());
  set("eventList", rt::Value::array());
  set("productList", rt::Value::array());
  set("timestamp", 0);
  set("lightProfileID", "");
  set("lightStoreForSeconds", 0);
  set("lightIncrementBy", 0);
  set("lightTrackVars", "");
  set("retrieveLightProfiles", "");
  set("deleteLightProfiles", "");

  const internal::VariableLists& lists = internal::variableLists();
  for (const std::string& name : lists.account) {
    if (!m_values.contains(name))
      store(name, nullptr);
    m_accountSlots.push_back(&get(name));
  }
  for (const std::string& name : lists.light)
    m_lightSlots.push_back(&get(name));
  // Stored, not assigned: assigning absent to a name that reads absent (`configURL`) has no
  // effect and would leave the name without an entry of its own.
  for (const auto* names : {&lists.account, &lists.accountConfig}) {
    for (const std::string& name : *names) {
      if (!m_values.contains(name))
        store(name, nullptr);
      m_snapshotSlots.push_back(&get(name));
    }
  }

  registerOwnCallables();
  setModule("ClickMap", std::make_unique<Tallymeter_Module_ClickMap>(*this));
  setModule("Media", std::make_unique<Tallymeter_Module_Media>(*this));
  updateModules();
  // The call bridge lives as long as the tracker; the timer dies with it.
  m_callBridgeTimer = std::make_unique<rt::Timer>(
      runtime.loop(), CALL_BRIDGE_INTERVAL_MS, m_life.bind([this] {
        guarded("call bridge", [this] { setVariableCallHandler(); });
      }));
  m_callBridgeTimer->start();

  if (table.values.isObject()) {
    for (const auto& [name, value] : table.values.asObject())
      set(name, value);
  }
  for (auto& [name, fn] : table.callables)
    setCallable(name, std::move(fn));
  if (hasCallable("initialize"))
    guarded("initialize", [this] { callMember("initialize", {}); });
}

void Tallymeter::unset(std::string_view name) {
  if (rt::Value* value = m_values.find(name))
    *value = rt::Value();
}

Tallymeter::~Tallymeter() = default;

// --- helpers -----------------------------------------------------------------------------------

bool Tallymeter::isSet(const rt::Value& value) noexcept {
  switch (value.kind()) {
    case rt::Value::Kind::Null:
      return false;
    case rt::Value::Kind::Bool:
      return value.toBool();
    case rt::Value::Kind::Int:
      return value.toInt() != 0;
    case rt::Value::Kind::Unsigned:
      return value.toUnsigned() != 0;
    case rt::Value::Kind::Number: {
      double d = value.toNumber();
      return d != 0 && !std::isnan(d);
    }
    case rt::Value::Kind::String:
      return !value.asString().empty();
    case rt::Value::Kind::Array:
    case rt::Value::Kind::Object:
    case rt::Value::Kind::Ref:
      return true;
  }
  return false;
}

bool Tallymeter::isSet(const rt::Value& value, std::string_view member) noexcept {
  const rt::Value* m = value.find(member);
  return m && isSet(*m);
}

bool Tallymeter::isNumber(const rt::Value& value) {
  std::string text = textForm(value);
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

rt::Value Tallymeter::replace(const rt::Value& text, std::string_view find,
                              std::string_view replacement) {
  if (!isSet(text) || find.empty())
    return text;
  std::string s = text.toString();
  if (s.find(find) == std::string::npos)
    return text;
  replaceAll(s, find, replacement);
  return rt::Value(std::move(s));
}

void Tallymeter::clearVars() {
  for (const std::string& name : accountVarList()) {
    std::string_view n = name;
    if (n.starts_with("prop") || n.starts_with("eVar") || n.starts_with("hier") ||
        n.starts_with("list")) {
      unset(name);
    }
  }
  for (const char* name : {"channel", "events", "eventList", "products", "productList",
                           "purchaseID", "transactionID", "state", "zip", "campaign"}) {
    unset(name);
  }
}

const std::vector<std::string>& Tallymeter::requiredVarList() const {
  return internal::variableLists().required;
}
const std::vector<std::string>& Tallymeter::accountVarList() const {
  return internal::variableLists().account;
}
const std::vector<std::string>& Tallymeter::lightRequiredVarList() const {
  return internal::variableLists().lightRequired;
}
const std::vector<std::string>& Tallymeter::lightVarList() const {
  return internal::variableLists().light;
}
const std::vector<std::string>& Tallymeter::accountConfigList() const {
  return internal::variableLists().accountConfig;
}

// --- escaping, time and host -------------------------------------------------------------------

std::string Tallymeter::ape(const rt::Value& value) {
  if (!isSet(value))
    return {};
  std::string out = rt::escape(value.toString());
  replaceAll(out, "+", "%2B");
  return out;
}

std::string Tallymeter::epa(const rt::Value& value) {
  if (!isSet(value))
    return {};
  std::string text = value.toString();
  for (char& c : text) {
    if (c == '+')
      c = ' ';
  }
  return rt::unescape(text);
}

void Tallymeter::setRandomSource(RandomSource source) {
  m_randomSource = std::move(source);
}

double Tallymeter::nextRandom() {
  if (m_randomSource)
    return m_randomSource();
  return static_cast<double>(m_generator() >> 11) * 0x1.0p-53;
}

std::string Tallymeter::cacheBuster(std::int64_t nowMs) {
  std::int64_t digit = floorDiv(nowMs, THREE_HOURS_MS) % 10;
  if (digit < 0)
    digit += 10;
  double r = nextRandom();
  if (!(r >= 0 && r < 1))
    r = 0;  // a source outside [0, 1) must not widen the number
  auto number = static_cast<std::int64_t>(std::floor(r * CACHE_BUSTER_RANGE));
  if (number >= static_cast<std::int64_t>(CACHE_BUSTER_RANGE)) {
    number = static_cast<std::int64_t>(CACHE_BUSTER_RANGE) - 1;
  }
  return "s" + std::to_string(digit) + std::to_string(number);
}

std::string Tallymeter::dateTimePair(std::int64_t nowMs) {
  std::time_t seconds = static_cast<std::time_t>(floorDiv(nowMs, 1000));
  std::tm local{};
  localtime_r(&seconds, &local);
  long offsetMinutes = -local.tm_gmtoff / 60;
  std::string text = std::to_string(local.tm_mday) + "/" + std::to_string(local.tm_mon) + "/" +
                     std::to_string(local.tm_year + 1900) + " " + std::to_string(local.tm_hour) +
                     ":" + std::to_string(local.tm_min) + ":" + std::to_string(local.tm_sec) + " " +
                     std::to_string(local.tm_wday) + " " + std::to_string(offsetMinutes);
  return "t=" + ape(rt::Value(std::move(text)));
}

std::string Tallymeter::trackingServerHost() const {
  const rt::Value& server = get("trackingServer");
  if (isSet(server)) {
    const rt::Value& secure = get("trackingServerSecure");
    return isSet(secure) && isSet(get("ssl")) ? secure.toString() : server.toString();
  }
  std::string ns;
  if (const rt::Value& visitorNamespace = get("visitorNamespace"); isSet(visitorNamespace)) {
    ns = visitorNamespace.toString();
  } else {
    ns = textForm(get("account"));
    ns = ns.substr(0, ns.find(','));
    for (char& c : ns) {
      if (c == '_')
        c = '-';
    }
  }
  std::string defaultBase = textForm(get("defaultTrackingServerBase"));
  const rt::Value& serverBase = get("trackingServerBase");
  std::string base = isSet(serverBase) ? serverBase.toString() : defaultBase;
  const rt::Value& dc = get("dc");
  std::string code = isSet(dc) ? toLower(dc.toString()) : std::string("d1");
  std::string infix;
  if (base == defaultBase) {
    if (code == "d1")
      code = "112";
    if (code == "d2")
      code = "122";
  } else {
    infix = "sc.";
  }
  return ns + "." + code + "." + infix + base;
}

// --- query -------------------------------------------------------------------------------------

std::string Tallymeter::queryStringAccountVariables() {
  const internal::VariableLists& lists = internal::variableLists();
  const bool light = isSet(get("lightProfileID"));
  const std::vector<std::string>& names = light ? lists.light : lists.account;
  const std::vector<std::string>& keys = light ? lists.lightKeys : lists.accountKeys;
  const std::vector<VariableRule>& rules = light ? lists.lightRules : lists.accountRules;
  const std::vector<const rt::Value*>& slots = light ? m_lightSlots : m_accountSlots;

  std::string varFilter;
  std::string eventsFilter;
  std::string extraEvents;
  std::string productText;
  if (light) {
    if (const rt::Value& trackVars = get("lightTrackVars"); isSet(trackVars)) {
      varFilter = "," + trackVars.toString() + "," + lists.lightRequiredJoined + ",";
    }
  } else {
    const rt::Value& pe = get("pe");
    rt::Value moduleVars;
    rt::Value moduleEvents;
    if (isSet(pe) || isSet(get("linkType"))) {
      const rt::Value* varSource = &get("linkTrackVars");
      const rt::Value* eventsSource = &get("linkTrackEvents");
      if (isSet(pe)) {
        // A module's own link filters, e.g. the media module's under "Media" for pe "media".
        std::string moduleName = pe.toString();
        if (moduleName[0] >= 'a' && moduleName[0] <= 'z') {
          moduleName[0] = static_cast<char>(moduleName[0] - 'a' + 'A');
        }
        if (const TallymeterModule* owned = module(moduleName)) {
          moduleVars = owned->member("trackVars");
          moduleEvents = owned->member("trackEvents");
          varSource = &moduleVars;
          eventsSource = &moduleEvents;
        } else if (const rt::Value& module = get(moduleName); isSet(module)) {
          static const rt::Value absent;
          const rt::Value* vars = module.find("trackVars");
          const rt::Value* events = module.find("trackEvents");
          varSource = vars ? vars : &absent;
          eventsSource = events ? events : &absent;
        }
      }
      if (isSet(*varSource)) {
        varFilter = "," + varSource->toString() + "," + lists.requiredJoined + ",";
      }
      if (isSet(*eventsSource))
        eventsFilter = "," + eventsSource->toString() + ",";
      if (!varFilter.empty() && !eventsFilter.empty())
        varFilter += ",events,";
    }
    if (const rt::Value& events2 = get("events2"); isSet(events2))
      extraEvents = events2.toString();
    if (const rt::Value& eventList = get("eventList"); isSet(eventList)) {
      internal::appendSeparated(extraEvents, TallymeterEvent::serializeListEventNames(eventList),
                                ",");
    }
    if (const rt::Value& productList = get("productList"); isSet(productList)) {
      internal::appendSeparated(extraEvents,
                                TallymeterProduct::serializeListEventNames(productList), ",");
      productText = TallymeterProduct::serializeList(productList);
    }
  }

  const bool ssl = isSet(get("ssl"));
  // A binding may call a member that destroys the tracker: nothing of it is touched after.
  const rt::LifeToken life = m_life.token();
  std::string out;
  rt::Value owned;
  rt::Value bound;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const VariableRule rule = rules[i];
    if (rule == VariableRule::Feeder)
      continue;
    const rt::Value* value = &boundValue(*slots[i], bound);
    if (!life.alive())
      return {};
    if (!isSet(*value)) {
      if (rule == VariableRule::Events && !extraEvents.empty()) {
        owned = std::move(extraEvents);
        extraEvents.clear();
        value = &owned;
      } else if (rule == VariableRule::Products && !productText.empty()) {
        owned = std::move(productText);
        productText.clear();
        value = &owned;
      }
    }
    if (!isSet(*value))
      continue;
    if (!varFilter.empty() && !listedBetweenCommas(varFilter, name))
      continue;

    switch (rule) {
      case VariableRule::MigrationServer:
        if (ssl && isSet(get("visitorMigrationServerSecure")))
          continue;
        break;
      case VariableRule::MigrationServerSecure:
        if (!ssl && isSet(get("visitorMigrationServer")))
          continue;
        break;
      case VariableRule::LightOnly:
        if (!light)
          continue;
        break;
      case VariableRule::ContextData:
        // A copy: a binding inside may call back into the tracker and change the table.
        out += serializeGroup("c", rt::Value(*value), varFilter, "contextData", {}, false);
        if (!life.alive())
          return {};
        continue;
      case VariableRule::LightData:
        if (isSet(get("retrieveLightProfiles"))) {
          out += serializeGroup("mts", rt::Value(*value), varFilter, "retrieveLightData", {}, true);
          if (!life.alive())
            return {};
        }
        continue;
      case VariableRule::Events: {
        std::string text = withMerged(value->toString(), extraEvents);
        if (!eventsFilter.empty())
          text = filterEvents(text, eventsFilter);
        owned = std::move(text);
        value = &owned;
        break;
      }
      case VariableRule::Products:
        owned = withMerged(value->toString(), productText);
        value = &owned;
        break;
      case VariableRule::Hier:
        owned = firstCharacters(value->toString(), HIER_LIMIT);
        value = &owned;
        break;
      default:
        break;
    }
    if (!isSet(*value))
      continue;
    out += '&';
    out += keys[i];  // the keys are plain letters and digits: escaping keeps them as they are
    out += '=';
    out += rule == VariableRule::Unescaped ? value->toString() : ape(*value);
  }
  return out;
}

std::string Tallymeter::serializeToQueryString(std::string_view prefix, const rt::Value& table,
                                               std::string_view filter, std::string_view filterRoot,
                                               std::string_view keyPrefix) {
  return serializeGroup(prefix, rt::Value(table), filter, filterRoot, keyPrefix, prefix == "mts");
}

std::string Tallymeter::serializeGroup(std::string_view prefix, const rt::Value& table,
                                       std::string_view filter, std::string_view filterRoot,
                                       std::string_view keyPrefix, bool lightDataKeys) {
  std::string out;
  if (!table.isObject())
    return out;
  const rt::LifeToken life = m_life.token();
  std::vector<std::string> handled;
  bool opened = false;
  const bool shortKeys = lightDataKeys && keyPrefix.find(".contextData.") == std::string_view::npos;
  for (const auto& [key, entry] : table.asObject()) {
    if (!key.starts_with(keyPrefix) || !isSet(entry))
      continue;
    if (!filter.empty()) {
      std::string listed = std::string(filterRoot) + "." + key;
      if (!listedBetweenCommas(filter, listed))
        continue;
    }
    bool inHandled = false;
    for (const std::string& sub : handled) {
      if (key.starts_with(sub)) {
        inHandled = true;
        break;
      }
    }
    if (inHandled)
      continue;
    if (!opened) {
      out += '&';
      out += prefix;
      out += '.';
      opened = true;
    }
    std::string_view rest = std::string_view(key).substr(keyPrefix.size());
    std::size_t dot = rest.find('.');
    if (dot != std::string_view::npos && dot != 0) {
      std::string_view part = rest.substr(0, dot);
      std::string sub = std::string(keyPrefix) + std::string(part) + ".";
      handled.push_back(sub);
      out += serializeGroup(part, table, filter, filterRoot, sub, lightDataKeys);
      if (!life.alive())
        return {};
      continue;
    }
    if (rest.empty())
      continue;
    rt::Value holder;
    rt::Value leaf = entry.isString() ? boundValue(entry, holder)
                     : entry.isBool() ? rt::Value(entry.toBool() ? "true" : "false")
                                      : entry;
    if (!life.alive())
      return {};
    if (!isSet(leaf))
      continue;
    std::string name(rest);
    if (shortKeys) {
      std::string shortKey = internal::lightDataShortKey(name);
      if (!shortKey.empty()) {
        if (internal::isHierName(name))
          leaf = firstCharacters(leaf.toString(), HIER_LIMIT);
        name = std::move(shortKey);
      }
    }
    out += '&';
    out += ape(rt::Value(name));
    out += '=';
    out += ape(leaf);
  }
  if (opened) {
    out += "&.";
    out += prefix;
  }
  return out;
}

std::string Tallymeter::queryStringLinkTracking() const {
  const rt::Value& type = get("linkType");
  rt::Value url = get("linkURL");
  const rt::Value& name = get("linkName");
  const rt::DisplayObject* linkNode = linkObjectNode();
  const rt::Value& link = get("linkObject");
  if (!isSet(url) && (linkNode || isSet(link))) {
    // A display object's address members are its run-time members.
    auto member = [&](const char* name) -> const rt::Value* {
      if (linkNode)
        return linkNode->member(name).isNull() ? nullptr : &linkNode->member(name);
      return link.find(name);
    };
    for (const char* name : {"url", "URL", "href", "HREF"}) {
      if (const rt::Value* found = member(name); found && isSet(*found)) {
        url = *found;
        break;
      }
    }
    const rt::Value* html = member("htmlText");
    if (!isSet(url) && html && html->isString()) {
      // The first href attribute of the rich text, quoted with " or '.
      const std::string& text = html->asString();
      std::size_t at = toLower(text).find("href=");
      if (at != std::string::npos && at + 5 < text.size()) {
        char quote = text[at + 5];
        if (quote == '"' || quote == '\'') {
          std::size_t end = text.find(quote, at + 6);
          std::string href =
              text.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
          if (href.size() >= 2)
            url = std::move(href);
        }
      }
    }
  }
  std::string out;
  if (!isSet(type) || (!isSet(url) && !isSet(name)))
    return out;
  std::string linkType = toLower(type.toString());
  if (linkType != "d" && linkType != "e")
    linkType = "o";
  if (isSet(url) && !isSet(get("linkLeaveQueryString"))) {
    std::string text = url.toString();
    url = text.substr(0, text.find('?'));
  }
  out += "&pe=lnk_" + ape(rt::Value(linkType));
  if (isSet(url))
    out += "&pev1=" + ape(url);
  if (isSet(name))
    out += "&pev2=" + ape(name);
  return out;
}

std::string Tallymeter::queryStringClickMap() const {
  const rt::Value* page = &get("pageName");
  bool named = true;
  if (!isSet(*page)) {
    page = &get("pageURL");
    named = false;
  }
  rt::Value objectId = get("objectID");
  if (const rt::DisplayObject* link = linkObjectNode(); !isSet(objectId) && link) {
    // A named link object stands for itself in the click map.
    const auto* clickMap = dynamic_cast<const Tallymeter_Module_ClickMap*>(module("ClickMap"));
    if (clickMap && (!link->name().empty() || isSet(link->member("_name"))))
      objectId = clickMap->getObjectID(link);
  }
  std::string out;
  if (!isSet(get("trackClickMap")) || !isSet(*page) || !isSet(objectId))
    return out;
  out += "&pid=" + ape(*page);
  if (named)
    out += "&pidt=1";
  out += "&oid=" + ape(rt::Value(firstCharacters(objectId.toString(), OBJECT_ID_LIMIT)));
  out += "&oidt=1&ot=ZORVA";
  return out;
}

std::string Tallymeter::queryStringTechnology() const {
  const rt::DeviceInfo& device = rt::Runtime::current().device();
  if (device.screenWidth() == 0 || device.screenHeight() == 0)
    return {};
  return "&s=" + std::to_string(device.screenWidth()) + "x" + std::to_string(device.screenHeight());
}

// --- URL ---------------------------------------------------------------------------------------

std::string Tallymeter::requestURL(std::string_view cacheBuster, std::string_view query) const {
  std::string url = isSet(get("ssl")) ? "https://" : "http://";
  url += trackingServerHost();
  url += "/b/ss/";
  url += textForm(get("account"));
  url += isSet(get("mobile")) ? "/5.0/" : "/0/";
  url += textForm(get("version"));
  url += "-QS";
  url += textForm(get("zorvaQSVersion"));
  if (isSet(get("fromLoomset")))
    url += 'C';
  url += '/';
  url += cacheBuster;
  url += "?AQB=1&ndh=1&";
  url += query;
  url += "&AQE=1";
  return url;
}

std::string Tallymeter::buildRequestURL() {
  std::int64_t now = rt::Runtime::current().loop().nowMs();
  const std::string buster = cacheBuster(now);
  const rt::LifeToken life = m_life.token();
  const std::string query = buildQuery(dateTimePair(now));
  if (!life.alive())
    return {};  // a binding destroyed the tracker
  return requestURL(buster, query);
}

std::string Tallymeter::buildQuery(const std::string& datePair) {
  // Bindings met while the query is built may call back into the tracker; a tracking call among
  // them would build the query again, without end. Such calls return at once meanwhile.
  // A binding may also destroy the tracker: then nothing of it is touched after.
  struct Building {
    bool& flag;
    bool was;
    rt::LifeToken life;
    Building(bool& f, rt::LifeToken l) : flag(f), was(f), life(std::move(l)) { flag = true; }
    ~Building() {
      if (life.alive())
        flag = was;
    }
  } building(m_buildingQuery, m_life.token());
  std::string query = datePair;
  query += queryStringAccountVariables();
  if (!building.life.alive())
    return {};
  query += queryStringLinkTracking();
  query += queryStringClickMap();
  query += queryStringTechnology();
  return query;
}

}  // namespace dw::measurement

// The analytics tracker: it holds the report variables and settings of an analytics account as
// an open object (declared settings and free-form variables alike, addressed by name), and turns
// its current state into the analytics request URL.
//
// clang-format off
//   dw::measurement::Tallymeter s;                       // needs an installed rt::Runtime
//   s.set("account", "my_site");                         // a deployment setting
//   s.set("defaultTrackingServerBase", deploymentDomain);  // likewise: no domain is built in
//   s.set("pageName", "Home");
//   s.set("prop1", "editor");
//   std::string url = s.buildRequestURL();               // http://my-site.112.<domain>/b/ss/...
// clang-format on
//
// Values are rt::Value: absent is null, texts, numbers, truth values, lists (arrays) and tables
// (objects). `isSet` is the truth test every decision of the subsystem uses. The clock is the
// loop's (`Runtime::current().loop().nowMs()`), the screen size the device information's; the
// cache buster's random source can be replaced for tests.
//
// Tracking calls (`track`, `trackLink`, `trackLight`) snapshot the variables, apply the call's
// override table, build the URL and send it as a GET whose answer is ignored (the runtime's
// HttpClient::sendAndForget), then restore the snapshot. While a remote configuration loads
// (`configURL`) calls are queued and replayed; `delayTracking` holds the first requests back;
// `trackOnLoad` sends one call once `account` and `movie` are set.
//
// What a value cannot hold lives beside the table: callables (`setCallable`: the host's
// `doPlugins` hook, the tracker's own operations that the call bridge and bindings reach), the
// modules ("Media", "ClickMap": `setModule`) and the web-page bridge (`setPageBridge`, absent on
// the phone). The host movie is a table (`set("movie", ...)`): its members, and its loading
// information under "loaderInfo" with "url" and the start "parameters". The tracker's own
// address and its parent's come from its members "loaderInfo" (or "_url") and "parent" (or
// "_parent") the same way.
//
// Bindings: a text value such as "{s.pageName}" or "{root.x.y}" is resolved when a request is
// built (`getBoundValue`). The call bridge: every 1000 ms, members named "_svc_<method>_call"
// request a call of the tracker's (or, with "<Member>_dot_<method>", a module's) method with
// the arguments in "_svc_<method>_param_<n>"; its result goes to "_svc_<method>_result".
//
// The tracker is a display container so that it can hang in the host's display tree. Its timers
// (call bridge, start-up and buffer checks, start-up delay) and its configuration request die
// with it. Loop thread only. Assignments through `set` may start a load or a timer but never
// call back before they return, except `movie` and `moduleMediaVariables`, which hand settings
// to the modules at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/measurement/tallymeter_module.h"
#include "dwkit/measurement/tallymeter_page_bridge.h"
#include "dwkit/measurement/value_table.h"
#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/loop/timer.h"
#include "dwkit/runtime/text/value.h"

namespace dw::measurement {

class Tallymeter_XML;

namespace internal {
struct BindingStep;
struct WalkNode;
}  // namespace internal

class Tallymeter : public rt::DisplayObjectContainer {
 public:
  // The library version the constructor sets and the request path carries.
  static constexpr const char* VERSION = "TLM-3.4.4";

  // A source of uniform random numbers in [0, 1) for the cache buster.
  using RandomSource = std::function<double()>;

  // A callable member: called with the tracker it belongs to and positional arguments, it gives
  // a result (absent for none). It may throw; the tracker contains what it throws.
  using Callable = std::function<rt::Value(Tallymeter& tracker, const rt::Value::Array& args)>;

  // Periods of the tracker's timers, in milliseconds.
  static constexpr std::int64_t CALL_BRIDGE_INTERVAL_MS = 1000;
  static constexpr std::int64_t CHECK_INTERVAL_MS = 100;

  // Sets the declared settings to their defaults and computes `zorvaVersion` from the device
  // information's runtime version. Needs an installed runtime (throws InvalidOperationError
  // otherwise). The analytics account and the collection domain stay unset: they are settings of
  // the deployment.
  Tallymeter();
  ~Tallymeter() override;

  // --- the open object ------------------------------------------------------------------------

  // The value of setting or variable `name`; a name never set reads as absent (null).
  const rt::Value& get(std::string_view name) const { return m_values.get(name); }
  // Assigns setting or variable `name`, with the assignment's effect: "configURL" (a new, set
  // address starts a remote-configuration load), "trackOnLoad" (true starts the start-up
  // check), "useExternalVariables" (true collects and applies the external variables), "movie"
  // (recomputes `ssl`, collects the external variables, updates the modules) and
  // "moduleMediaVariables" (updates the modules). Under a legacy `zorvaQSVersion` (below 3) the
  // mirrored settings are also written to the movie as "s_s_" and the name.
  void set(std::string_view name, rt::Value value);
  // Makes `name` absent (it then holds null, which reads the same as a name never set).
  void unset(std::string_view name);
  // Every named value, for walking (no promised order).
  const ValueTable& values() const noexcept { return m_values; }

  // Makes `fn` the callable member `name` (null removes it). A callable member counts as set.
  // The tracker's own operations ("track", "trackLink", "trackLight", "clearVars",
  // "variableOverridesApply", "getBoundValue", "bindData", "logDebug") are callable members
  // from construction on.
  void setCallable(std::string name, Callable fn);
  bool hasCallable(std::string_view name) const;
  // Calls the callable member `name` with `args`; absent (nullopt) when there is none. What it
  // throws reaches the caller.
  std::optional<rt::Value> callMember(std::string_view name, const rt::Value::Array& args);

  // Installs `module` under `name` ("Media", "ClickMap"); null removes it. The tracker owns it.
  // A module replaced or removed is detached at once and destroyed on a later loop turn, so a
  // module's own callback may remove it.
  void setModule(std::string name, std::unique_ptr<TallymeterModule> module);
  // The module under `name`, or null.
  TallymeterModule* module(std::string_view name) const;

  // Installs the web-page bridge (null: none, as on the phone).
  void setPageBridge(std::shared_ptr<TallymeterPageBridge> bridge);

  // --- tracking calls -------------------------------------------------------------------------

  // One tracking call with an optional override table whose values hold for this call only
  // (the call works on its own copy of the table). Sends nothing without `account`; queues the
  // call while a remote configuration loads. Runs the `doPlugins` hook when `usePlugins` is set
  // (what the hook throws is written to the debug output and the call goes on).
  void track(rt::Value overrides = {});
  // A link-tracking call: a set text as `linkObject` becomes a table holding it under "url";
  // stores `linkObject`, `linkType` ("d", "e", anything else counts as "o") and `linkName`,
  // then calls `track`.
  void trackLink(rt::Value linkObject, rt::Value linkType, rt::Value linkName,
                 rt::Value overrides = {});
  // A light-profile call: stores `lightProfileID`, `lightStoreForSeconds` and
  // `lightIncrementBy`, then calls `track`.
  void trackLight(rt::Value profileId, rt::Value storeForSeconds = 0, rt::Value incrementBy = 0,
                  rt::Value overrides = {});

  // Applies an override table to the tracker for good, changing the table in place: flag texts
  // become truth values, `delayTracking` a number, tables of `contextData`, `retrieveLightData`
  // and `bindable` receive the tracker's missing entries (unless the table holds "^restoring"),
  // keys "a.b" become nested tables, "config" applies recursively and a table under a module's
  // name goes to that module. Assignments have their effects (see `set`).
  void variableOverridesApply(rt::Value& table);
  // Fills the table `target` with the tracker's value of every account variable and
  // configuration name that `target` does not hold set, adding "!" and the name with 1 for each
  // name that is unset on the tracker, unless `withoutMarkers`. A `target` that is no table is
  // made one.
  void variableOverridesBuild(rt::Value& target, bool withoutMarkers = false) const;

  // --- bindings, external variables and host bridges -----------------------------------------

  // The bound value of a binding text ("{" path "}", longer than two characters), or `value`
  // unchanged when it is no binding. `context` (a table) offers further start names, such as
  // "media". May call callable members on the way; every failure gives absent.
  rt::Value getBoundValue(const rt::Value& value, const rt::Value& context = {});
  // Stores `object` in `bindable` under `name` (making `bindable` a table when it is none).
  void bindData(std::string_view name, rt::Value object);
  // Rebuilds the external-variable table from the "s_" and "s." parameters of the tracker's,
  // its parent's and the movie's addresses and the movie's start parameters, and applies it
  // when `useExternalVariables` is set.
  void updateExternalVariables();
  // The external variables of the last collection (a table).
  const rt::Value& externalVariables() const noexcept { return m_externalVariables; }
  // Writes `text` to the runtime's debug output, then to the page's console when a page bridge
  // is installed.
  void logDebug(const std::string& text);
  // The page location from the page bridge when it gives a set text; otherwise the movie's
  // address (its loading information's URL, or its legacy "_url" member); else empty.
  std::string getMovieURL();

  // --- helpers the modules use ----------------------------------------------------------------

  // False for absent, the number 0, NaN, the empty text and false; true for every other value,
  // an empty list or table included (so the texts "0" and "false" are set).
  static bool isSet(const rt::Value& value) noexcept;
  // `isSet` of member `member` of `value`; false when `value` is no table or lacks it.
  static bool isSet(const rt::Value& value, std::string_view member) noexcept;
  // Whether a leading integer can be read from the value's text form.
  static bool isNumber(const rt::Value& value);
  // `text` with every occurrence of `find` replaced, or `text` unchanged when it is unset, holds
  // no occurrence, or `find` is empty.
  static rt::Value replace(const rt::Value& text, std::string_view find,
                           std::string_view replacement);

  // Makes absent every account variable beginning with "prop", "eVar", "hier" or "list", and
  // `channel`, `events`, `eventList`, `products`, `productList`, `purchaseID`, `transactionID`,
  // `state`, `zip` and `campaign`. Everything else stays.
  void clearVars();

  // --- name lists (fixed; their order is the order of the query) -----------------------------

  const std::vector<std::string>& requiredVarList() const;
  const std::vector<std::string>& accountVarList() const;
  const std::vector<std::string>& lightRequiredVarList() const;
  const std::vector<std::string>& lightVarList() const;
  const std::vector<std::string>& accountConfigList() const;

  // --- request URL ----------------------------------------------------------------------------

  // Unset gives the empty text; otherwise the value's text form escaped with ECMAScript
  // `escape`, then "+" as "%2B".
  static std::string ape(const rt::Value& value);
  // Unset gives the empty text; otherwise "+" becomes a blank, then ECMAScript `unescape`.
  static std::string epa(const rt::Value& value);

  // "s", the three-hour digit floor(nowMs / 10800000) mod 10, then floor(r × 10^13) for a
  // random r of the random source.
  std::string cacheBuster(std::int64_t nowMs);
  // "t=" and the escaped local date and time of `nowMs` (day/month from 0/year h:m:s weekday
  // offset, the offset in minutes as UTC minus local time).
  static std::string dateTimePair(std::int64_t nowMs);

  // The collection host: `trackingServer` (or `trackingServerSecure` under `ssl`), else derived
  // from namespace, `dc` and the collection domain (`trackingServerBase` or the deployment's
  // `defaultTrackingServerBase`).
  std::string trackingServerHost() const;

  // The query pieces, each a run of "&key=value" pairs.
  // Not const: bindings met on the way may call callable members.
  std::string queryStringAccountVariables();
  std::string queryStringLinkTracking() const;
  std::string queryStringClickMap() const;
  std::string queryStringTechnology() const;

  // The nested query group of `table` under `prefix` ("&prefix." ... "&.prefix"), keys with dots
  // opening subgroups; with a non-empty `filter`, a key takes part only when the filter holds
  // "," `filterRoot` "." key ",". Only keys beginning with `keyPrefix` take part. Absent or
  // empty tables give the empty text.
  std::string serializeToQueryString(std::string_view prefix, const rt::Value& table,
                                     std::string_view filter, std::string_view filterRoot,
                                     std::string_view keyPrefix = {});

  // The request URL: scheme, host, "/b/ss/", account, mobile flag, version with generation and
  // suite flag, `cacheBuster`, then "?AQB=1&ndh=1&", `query` and "&AQE=1".
  std::string requestURL(std::string_view cacheBuster, std::string_view query) const;

  // The request URL of the current state at the loop's time: cache buster, date and time pair
  // and the four query pieces in order.
  std::string buildRequestURL();

  // Replaces the cache buster's random source (tests seed or script it). Null restores the
  // tracker's own generator.
  void setRandomSource(RandomSource source);

 private:
  struct QueuedCall {
    rt::Value setVariables;
    rt::Value variableOverrides;
  };

  // `value`, or its bound value held in `holder` when it is a binding.
  const rt::Value& boundValue(const rt::Value& value, rt::Value& holder);

  std::string serializeGroup(std::string_view prefix, const rt::Value& table,
                             std::string_view filter, std::string_view filterRoot,
                             std::string_view keyPrefix, bool lightDataKeys);
  double nextRandom();

  void store(std::string_view name, rt::Value value) { m_values.set(name, std::move(value)); }
  // The values of every account variable, then every configuration name, and their return.
  std::vector<rt::Value> takeSnapshot() const;
  void restoreSnapshot(std::vector<rt::Value>& snapshot);
  void mirror(std::string_view name);
  void assignMovie(rt::Value movie);
  void updateModules();
  void assignConfigURL(rt::Value url);
  // The address of a host object by the movie-address rule; empty when it has none.
  std::string objectAddress(const rt::Value& object) const;

  // The URL of the current state with the call's cache buster and date and time pair, sent
  // through the sending stage.
  void makeRequest(const std::string& cacheBuster, const std::string& datePair);
  void sendRequest(std::string url);
  void flushRequestList();
  void startupCheck();
  void bufferCheck();
  void setVariableCallHandler();
  void registerOwnCallables();
  // Runs `fn`, writing what it throws to the debug output instead of letting it reach the loop.
  void guarded(const char* what, const std::function<void()>& fn);

  rt::Value resolveBinding(const std::string& text, const rt::Value& context);
  rt::Value getValue(const internal::WalkNode& object,
                     const std::vector<internal::BindingStep>& steps, std::size_t index);
  internal::WalkNode memberOf(const internal::WalkNode& object, const internal::BindingStep& step);

  ValueTable m_values;
  std::map<std::string, Callable, std::less<>> m_callables;
  std::map<std::string, std::unique_ptr<TallymeterModule>, std::less<>> m_modules;
  std::shared_ptr<TallymeterPageBridge> m_pageBridge;
  rt::Value m_externalVariables = rt::Value::object();
  std::unique_ptr<Tallymeter_XML> m_configLoader;
  std::vector<QueuedCall> m_bufferQueue;
  std::unique_ptr<rt::Timer> m_bufferTimer;
  int m_delayStage = 0;
  std::unique_ptr<rt::Timer> m_delayTimer;
  std::unique_ptr<rt::Timer> m_startupTimer;
  bool m_startupDone = false;
  bool m_referrerMarker = false;
  std::unique_ptr<rt::Timer> m_callBridgeTimer;
  // The table's entries of `accountVarList` and `lightVarList`, position for position. Every
  // account variable holds an entry from construction on and entries are never erased, so these
  // stay valid for the tracker's life and the query walk needs no name lookups.
  std::vector<const rt::Value*> m_accountSlots;
  std::vector<const rt::Value*> m_lightSlots;
  // Likewise for every account variable, then every configuration name: what a call's
  // snapshot holds, position for position.
  std::vector<const rt::Value*> m_snapshotSlots;
  RandomSource m_randomSource;
  std::mt19937_64 m_generator;
};

}  // namespace dw::measurement

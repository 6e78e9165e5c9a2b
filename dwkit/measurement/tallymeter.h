// The analytics tracker: it holds the report variables and settings of an analytics account as
// an open object (declared settings and free-form variables alike, addressed by name), and turns
// its current state into the analytics request URL.
//
//   dw::measurement::Tallymeter s;                       // needs an installed rt::Runtime
//   s.set("account", "my_site");                         // a deployment setting
//   s.set("defaultTrackingServerBase", deploymentDomain);  // likewise: no domain is built in
//   s.set("pageName", "Home");
//   s.set("prop1", "editor");
//   std::string url = s.buildRequestURL();               // http://my-site.112.<domain>/b/ss/...
//
// Values are rt::Value: absent is null, texts, numbers, truth values, lists (arrays) and tables
// (objects). `isSet` is the truth test every decision of the subsystem uses. The clock is the
// loop's (`Runtime::current().loop().nowMs()`), the screen size the device information's; the
// cache buster's random source can be replaced for tests.
//
// The tracker is a display container so that it can hang in the host's display tree. Loop
// thread only; nothing here calls back.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/measurement/value_table.h"
#include "dwkit/runtime/display_object_container.h"
#include "dwkit/runtime/value.h"

namespace dw::measurement {

class Tallymeter : public rt::DisplayObjectContainer {
 public:
  // The library version the constructor sets and the request path carries.
  static constexpr const char* VERSION = "TLM-3.4.4";

  // A source of uniform random numbers in [0, 1) for the cache buster.
  using RandomSource = std::function<double()>;

  // Sets the declared settings to their defaults and computes `zorvaVersion` from the device
  // information's runtime version. Needs an installed runtime (throws InvalidOperationError
  // otherwise). The analytics account and the collection domain stay unset: they are settings of
  // the deployment.
  Tallymeter();
  ~Tallymeter() override;

  // --- the open object ------------------------------------------------------------------------

  // The value of setting or variable `name`; a name never set reads as absent (null).
  const rt::Value& get(std::string_view name) const { return m_values.get(name); }
  // Assigns setting or variable `name`.
  void set(std::string_view name, rt::Value value) { m_values.set(name, std::move(value)); }
  // Makes `name` absent (it then holds null, which reads the same as a name never set).
  void unset(std::string_view name);
  // Every named value, for walking (no promised order).
  const ValueTable& values() const noexcept { return m_values; }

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
  std::string queryStringAccountVariables() const;
  std::string queryStringLinkTracking() const;
  std::string queryStringClickMap() const;
  std::string queryStringTechnology() const;

  // The nested query group of `table` under `prefix` ("&prefix." ... "&.prefix"), keys with dots
  // opening subgroups; with a non-empty `filter`, a key takes part only when the filter holds
  // "," `filterRoot` "." key ",". Only keys beginning with `keyPrefix` take part. Absent or
  // empty tables give the empty text.
  std::string serializeToQueryString(std::string_view prefix, const rt::Value& table,
                                     std::string_view filter, std::string_view filterRoot,
                                     std::string_view keyPrefix = {}) const;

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
  // Where bindings are resolved when the query is built; values that are no binding pass as
  // they are.
  const rt::Value& boundValue(const rt::Value& value) const { return value; }

  std::string serializeGroup(std::string_view prefix, const rt::Value& table,
                             std::string_view filter, std::string_view filterRoot,
                             std::string_view keyPrefix, bool lightDataKeys) const;
  double nextRandom();

  ValueTable m_values;
  // The table's entries of `accountVarList` and `lightVarList`, position for position. Every
  // account variable holds an entry from construction on and entries are never erased, so these
  // stay valid for the tracker's life and the query walk needs no name lookups.
  std::vector<const rt::Value*> m_accountSlots;
  std::vector<const rt::Value*> m_lightSlots;
  RandomSource m_randomSource;
  std::mt19937_64 m_generator;
};

}  // namespace dw::measurement

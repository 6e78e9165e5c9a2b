// The product, event and merchandising-variable records of the analytics tracker, and the
// class-level operations that write them in the text forms of the request query:
//
// clang-format off
//   TallymeterEvent::serialize(TallymeterEvent("purchase", 0).toValue());  // "purchase=0"
//   TallymeterProduct p("c", "n", 1, 9.99, {TallymeterEvent("e1", 2)},
//                       {TallymeterVar("eVar1", "x")});
//   TallymeterProduct::serialize(p.toValue());  // "c;n;1;9.99;e1=2;eVar1=x"
// clang-format on
//
// The operations read members by name from a table (an rt::Value object), so any table holding
// the same members ("category", "name", "units", "revenue", "events", "vars", "value") serves as
// well as a record's `toValue()`; the tracker keeps such tables in its `productList` and
// `eventList`. An event list may also hold plain texts, which count as event names. An absent
// record or list gives the empty text. Lists join their entries in order and put the separator
// before an entry whenever the text so far is non-empty, even when the entry is empty. Numbers
// print in ECMAScript form. Pure functions; nothing calls back.
#pragma once

#include <string>
#include <vector>

#include "dwkit/runtime/text/value.h"

namespace dw::measurement {

// One counted event: a name and a number.
class TallymeterEvent {
 public:
  explicit TallymeterEvent(std::string name = {}, double value = 0)
      : m_value(value), m_name(std::move(name)) {}

  double value() const noexcept { return m_value; }
  void setValue(double value) noexcept { m_value = value; }
  const std::string& name() const noexcept { return m_name; }
  void setName(std::string name) { m_name = std::move(name); }

  // The record as a table with the members "value" and "name".
  rt::Value toValue() const;

  // name "=" value when the name is a non-empty text, else empty.
  static std::string serialize(const rt::Value& event);
  // The event itself when it is a text, else its name when that is a non-empty text, else empty.
  static std::string serializeEventName(const rt::Value& event);
  // `serialize` of each entry of `list`, joined by "|".
  static std::string serializeList(const rt::Value& list);
  // `serializeEventName` of each entry of `list`, joined by ",".
  static std::string serializeListEventNames(const rt::Value& list);

 private:
  double m_value;
  std::string m_name;
};

// One merchandising variable of a product: a name and a text.
class TallymeterVar {
 public:
  explicit TallymeterVar(std::string name = {}, std::string value = {})
      : m_value(std::move(value)), m_name(std::move(name)) {}

  const std::string& value() const noexcept { return m_value; }
  void setValue(std::string value) { m_value = std::move(value); }
  const std::string& name() const noexcept { return m_name; }
  void setName(std::string name) { m_name = std::move(name); }

  // The record as a table with the members "value" and "name".
  rt::Value toValue() const;

  // name "=" value when both are non-empty texts, else empty.
  static std::string serialize(const rt::Value& variable);
  // `serialize` of each entry of `list`, joined by "|".
  static std::string serializeList(const rt::Value& list);

 private:
  std::string m_value;
  std::string m_name;
};

// One product line of a request: category, name, quantity, amount, and optional events and
// variables counted for it.
class TallymeterProduct {
 public:
  explicit TallymeterProduct(std::string category = {}, std::string name = {}, double units = 0,
                             double revenue = 0, std::vector<TallymeterEvent> events = {},
                             std::vector<TallymeterVar> vars = {})
      : m_category(std::move(category)),
        m_name(std::move(name)),
        m_vars(std::move(vars)),
        m_units(units),
        m_events(std::move(events)),
        m_revenue(revenue) {}

  const std::string& category() const noexcept { return m_category; }
  void setCategory(std::string category) { m_category = std::move(category); }
  const std::string& name() const noexcept { return m_name; }
  void setName(std::string name) { m_name = std::move(name); }
  const std::vector<TallymeterVar>& vars() const noexcept { return m_vars; }
  void setVars(std::vector<TallymeterVar> vars) { m_vars = std::move(vars); }
  double units() const noexcept { return m_units; }
  void setUnits(double units) noexcept { m_units = units; }
  const std::vector<TallymeterEvent>& events() const noexcept { return m_events; }
  void setEvents(std::vector<TallymeterEvent> events) { m_events = std::move(events); }
  double revenue() const noexcept { return m_revenue; }
  void setRevenue(double revenue) noexcept { m_revenue = revenue; }

  // The record as a table with the members "category", "name", "vars", "units", "events" and
  // "revenue"; the lists hold the records' own tables.
  rt::Value toValue() const;

  // category ";" name ";" units ";" revenue, then ";" and the events' list form when that is
  // non-empty, then ";" and the variables' list form when that is non-empty (after one more ";"
  // when there were no events, so the variables stay in the sixth field). Absent members write
  // as empty.
  static std::string serialize(const rt::Value& product);
  // `serialize` of each product of `list`, joined by ",".
  static std::string serializeList(const rt::Value& list);
  // The event names of the product's "events", joined by ","; empty for an absent product.
  static std::string serializeEventNames(const rt::Value& product);
  // `serializeEventNames` of each product of `list`, joined by ",".
  static std::string serializeListEventNames(const rt::Value& list);

 private:
  std::string m_category;
  std::string m_name;
  std::vector<TallymeterVar> m_vars;
  double m_units;
  std::vector<TallymeterEvent> m_events;
  double m_revenue;
};

}  // namespace dw::measurement

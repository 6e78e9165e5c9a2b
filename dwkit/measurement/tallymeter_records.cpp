/*
 * Builds tables from event, variable and product records and writes such tables as query text. The
 * serializers read members by name and never need the record classes themselves. Each list form
 * passes its entry serializer to one shared join, and a product nests the event and variable lists
 * inside its own line. Malformed or absent input gives empty text instead of an error.
 */
#include "dwkit/measurement/tallymeter_records.h"

#include "dwkit/measurement/internal/text_forms.h"

namespace dw::measurement {

using internal::appendSeparated;
using internal::memberText;

namespace {

// The member `name` of `record` when it is a non-empty text, else null.
const std::string* nonEmptyText(const rt::Value& record, std::string_view name) {
  // The pointer refers into `record` and holds only while that table lives unchanged. A number
  // stored under `name` counts as missing.
  const rt::Value* v = record.find(name);
  return v && v->isString() && !v->asString().empty() ? &v->asString() : nullptr;
}

// Anything but an array gives empty text. Entries that serialize to nothing are not skipped:
// "e1=2" followed by a nameless event gives "e1=2|".
template <class Serialize>
std::string joinList(const rt::Value& list, std::string_view separator, Serialize serialize) {
  std::string out;
  if (!list.isArray())
    return out;
  for (const rt::Value& entry : list.asArray())
    appendSeparated(out, serialize(entry), separator);
  return out;
}

const rt::Value& memberOrAbsent(const rt::Value& record, std::string_view name) {
  // The static null value outlives the call, so a reference can be returned for a missing member,
  // and `joinList` turns it into empty text.
  static const rt::Value absent;
  const rt::Value* v = record.find(name);
  return v ? *v : absent;
}

}  // namespace

// --- TallymeterEvent ---------------------------------------------------------------------------

rt::Value TallymeterEvent::toValue() const {
  return rt::Value(rt::Value::Object{{"value", m_value}, {"name", m_name}});
}

std::string TallymeterEvent::serialize(const rt::Value& event) {
  const std::string* name = nonEmptyText(event, "name");
  // Only the name decides whether an event is written; a missing value leaves "e1=". A variable,
  // by contrast, needs both parts.
  if (!name)
    return {};
  return *name + "=" + memberText(event, "value");
}

std::string TallymeterEvent::serializeEventName(const rt::Value& event) {
  if (event.isString())
    return event.asString();
  const std::string* name = nonEmptyText(event, "name");
  return name ? *name : std::string();
}

std::string TallymeterEvent::serializeList(const rt::Value& list) {
  return joinList(list, "|", &TallymeterEvent::serialize);
}

std::string TallymeterEvent::serializeListEventNames(const rt::Value& list) {
  return joinList(list, ",", &TallymeterEvent::serializeEventName);
}

// --- TallymeterVar -----------------------------------------------------------------------------

rt::Value TallymeterVar::toValue() const {
  return rt::Value(rt::Value::Object{{"value", m_value}, {"name", m_name}});
}

std::string TallymeterVar::serialize(const rt::Value& variable) {
  const std::string* name = nonEmptyText(variable, "name");
  const std::string* value = nonEmptyText(variable, "value");
  if (!name || !value)
    return {};
  return *name + "=" + *value;
}

std::string TallymeterVar::serializeList(const rt::Value& list) {
  return joinList(list, "|", &TallymeterVar::serialize);
}

// --- TallymeterProduct -------------------------------------------------------------------------

rt::Value TallymeterProduct::toValue() const {
  rt::Value vars = rt::Value::array();
  for (const TallymeterVar& v : m_vars)
    vars.push(v.toValue());
  rt::Value events = rt::Value::array();
  for (const TallymeterEvent& e : m_events)
    events.push(e.toValue());
  return rt::Value(rt::Value::Object{{"category", m_category},
                                     {"name", m_name},
                                     {"vars", std::move(vars)},
                                     {"units", m_units},
                                     {"events", std::move(events)},
                                     {"revenue", m_revenue}});
}

std::string TallymeterProduct::serialize(const rt::Value& product) {
  if (product.isNull())
    return {};
  std::string out = memberText(product, "category");
  out += ';';
  out += memberText(product, "name");
  out += ';';
  out += memberText(product, "units");
  out += ';';
  out += memberText(product, "revenue");
  std::string events = TallymeterEvent::serializeList(memberOrAbsent(product, "events"));
  if (!events.empty()) {
    out += ';';
    out += events;
  }
  std::string vars = TallymeterVar::serializeList(memberOrAbsent(product, "vars"));
  if (!vars.empty()) {
    // The extra semicolon holds the place of the missing events: "c;n;1;9.99" with one variable
    // becomes "c;n;1;9.99;;eVar1=x".
    if (events.empty())
      out += ';';
    out += ';';
    out += vars;
  }
  return out;
}

std::string TallymeterProduct::serializeList(const rt::Value& list) {
  return joinList(list, ",", &TallymeterProduct::serialize);
}

std::string TallymeterProduct::serializeEventNames(const rt::Value& product) {
  return TallymeterEvent::serializeListEventNames(memberOrAbsent(product, "events"));
}

// A product without events still takes its place after the first name, so lists "a", none and "b"
// give "a,,b".
std::string TallymeterProduct::serializeListEventNames(const rt::Value& list) {
  return joinList(list, ",", &TallymeterProduct::serializeEventNames);
}

}  // namespace dw::measurement

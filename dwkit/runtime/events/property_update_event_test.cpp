/*
 * Checks the observable-property rule through a small EventSender whose setters call
 * setObservable, and the comparison, ownership and printing of PropertyValue. The setter tests
 * collect or count the dispatched events and compare them with the values the source holds
 * afterwards. Dispatch happens before a setter returns, so the tests need no loop and can look at
 * the results at once.
 */
#include "dwkit/runtime/events/property_update_event.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {
namespace {

// Serves as the object-valued property: it has no ==, so only addresses can be compared, and its
// toString() is what PropertyValue prints.
struct State {
  explicit State(std::string text) : m_text(std::move(text)) {}
  std::string toString() const { return m_text; }
  std::string m_text;
};

// A small source with one text, one number and one object property.
class Source : public EventSender {
 public:
  // setState takes addresses, which PropertyValue keeps without owning; static lifetime keeps them
  // valid in recorded events.
  static const State WIFI;
  static const State OFFLINE;

  void setName(std::string value) {
    setObservable(*this, "name", m_name, std::move(value), [&](const std::string& v) {
      // Counted before the check, so a refused value still raises effects, but the throw comes
      // before m_name is written.
      ++effects;
      if (v.empty())
        throw InvalidArgumentError("Name is null.");
      m_name = v;
    });
  }
  void setCount(double value) {
    setObservable(*this, "count", m_count, value, [&](double v) {
      ++effects;
      m_count = v;
    });
  }
  void setState(const State* value) {
    setObservable(*this, "state", m_state, value, [&](const State* v) {
      ++effects;
      m_state = v;
    });
  }

  // Leaves effects alone, so that counter covers the name, count and state setters only.
  void setDate(std::shared_ptr<const State> value) {
    setObservable(*this, "date", m_date, std::move(value),
                  [&](const std::shared_ptr<const State>& v) { m_date = v; });
  }

  std::shared_ptr<const State> m_date;
  std::string m_name = "a";
  double m_count = 0;
  const State* m_state = &OFFLINE;
  int effects = 0;
};
const State Source::WIFI("wifi");
const State Source::OFFLINE("offline");

TEST(PropertyUpdateEvent, ObservableRule) {
  Source source;
  std::vector<std::shared_ptr<PropertyUpdateEvent>> events;

  source.setName("a");  // unchanged: no checks, no effects
  EXPECT_EQ(source.effects, 0);
  source.setName("b");  // nobody listens: the effect runs, no event
  EXPECT_EQ(source.effects, 1);
  EXPECT_EQ(source.m_name, "b");

  source.addEventListener(PropertyUpdateEvent::PROPERTY_CHANGE,
                          makeListener([&](const EventPtr& e) {
                            events.push_back(std::static_pointer_cast<PropertyUpdateEvent>(e));
                          }));
  source.setName("c");
  source.setCount(5);
  source.setCount(5);
  source.setState(&Source::OFFLINE);  // same instance
  source.setState(&Source::WIFI);
  ASSERT_EQ(events.size(), 3u);
  // The total of 4 is the earlier "b" plus "c", 5 and WIFI; the repeated 5 and OFFLINE equal the
  // current values and add neither an effect nor an event.
  EXPECT_EQ(source.effects, 4);
  EXPECT_EQ(events[0]->property(), "name");
  EXPECT_EQ(events[0]->oldValue().value(), Value("b"));
  EXPECT_EQ(events[0]->newValue().value(), Value("c"));
  EXPECT_EQ(events[0]->source(), &source);
  EXPECT_EQ(events[1]->toString(),
            "[PropertyUpdateEvent type=propertyChange property=count oldValue=0 newValue=5]");
  EXPECT_EQ(events[2]->oldValue().object<State>(), &Source::OFFLINE);
  EXPECT_EQ(events[2]->newValue().toString(), "wifi");

  // Dates compare by identity: an equal but separate instance is a change.
  auto date = std::make_shared<const State>("2027-01-01");
  source.setDate(date);
  source.setDate(date);
  source.setDate(std::make_shared<const State>("2027-01-01"));
  // m_date starts null, so the first call gives the fourth event, the repeat sends nothing, and
  // the separate instance gives the fifth.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[4]->oldValue().object<State>(), date.get());
  EXPECT_EQ(events[4]->newValue().toString(), "2027-01-01");
}

TEST(PropertyUpdateEvent, ThrowingCheckLeavesValueAndSendsNothing) {
  Source source;
  int events = 0;
  source.addEventListener("propertyChange", makeListener([&](const EventPtr&) { ++events; }));
  // The empty text differs from "a", so the inner setter runs and throws; the error leaves
  // setObservable before the dispatch.
  EXPECT_THROW(source.setName(""), InvalidArgumentError);
  EXPECT_EQ(source.m_name, "a");
  EXPECT_EQ(events, 0);
}

TEST(PropertyUpdateEvent, SecretValuesStayOutOfThePrintedForm) {
  Source source;
  std::string token = "a";
  std::vector<EventPtr> events;
  source.addEventListener("propertyChange",
                          makeListener([&](const EventPtr& e) { events.push_back(e); }));
  EXPECT_FALSE(setSecretObservable(source, "token", token, std::string("a"),
                                   [&](const std::string& v) { token = v; }));
  // token is both the current value and what the lambda overwrites; the old value "a" survives
  // because setObservableProperty copies it first.
  EXPECT_TRUE(setSecretObservable(source, "token", token, std::string("s3cr3t"),
                                  [&](const std::string& v) { token = v; }));
  ASSERT_EQ(events.size(), 1u);
  const auto& change = static_cast<const PropertyUpdateEvent&>(*events[0]);
  EXPECT_TRUE(change.secret());
  EXPECT_EQ(change.oldValue().value(), Value("a"));
  EXPECT_EQ(change.newValue().value(), Value("s3cr3t"));
  const std::string printed =
      "[PropertyUpdateEvent type=propertyChange property=token oldValue=*** newValue=***]";
  EXPECT_EQ(change.toString(), printed);
  EXPECT_EQ(change.clone()->toString(), printed);
}

TEST(PropertyValue, ObjectsCompareByIdentity) {
  State a("wifi"), b("wifi");
  EXPECT_EQ(PropertyValue(&a), PropertyValue(&a));
  EXPECT_FALSE(PropertyValue(&a) == PropertyValue(&b));
  // An object never equals a plain value, even when both print as "wifi".
  EXPECT_FALSE(PropertyValue(&a) == PropertyValue("wifi"));
  EXPECT_EQ(PropertyValue(std::string("x")), PropertyValue("x"));
  EXPECT_TRUE(PropertyValue(static_cast<const State*>(nullptr)).isNull());
  auto owned = std::make_shared<State>("date");
  PropertyValue kept(owned);
  owned.reset();
  EXPECT_EQ(kept.toString(), "date");  // shared ownership keeps it alive
  EXPECT_EQ(PropertyValue(true).toString(), "true");
  EXPECT_EQ(PropertyValue().toString(), "null");
}

}  // namespace
}  // namespace dw::rt

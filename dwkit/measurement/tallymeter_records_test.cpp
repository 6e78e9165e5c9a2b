/*
 * Pins the exact text that product, event and variable records turn into when a request is built.
 * A record object becomes a plain value through toValue, and the static serialize functions then
 * read that value by member name, so a hand-made table works as well as a constructed record. List
 * functions call the single-record form for each entry and join the results. The tests need no
 * runtime or tracker, since no state is shared between calls.
 */
#include "dwkit/measurement/tallymeter_records.h"

#include <gtest/gtest.h>

namespace dw::measurement {
namespace {

using rt::Value;

// The typed parameter lets a test pass nested braced name and value pairs, which would not convert
// at a generic call site.
Value table(Value::Object members) {
  return Value(std::move(members));
}

TEST(TallymeterProduct, SerializesTheProductForm) {
  const std::vector<TallymeterEvent> events{TallymeterEvent("e1", 2), TallymeterEvent("e2", 1)};
  const std::vector<TallymeterVar> vars{TallymeterVar("eVar1", "x")};
  struct Case {
    const char* label;
    Value product;
    std::string expected;
  };
  // Fields are told apart by position alone. Without events, the fifth field must stay as an empty
  // slot so that variables remain sixth: "c;n;1;9.99;;eVar1=x". A default product holds the
  // numbers 0 and 0, while a bare table lacks those members and leaves the slots blank.
  const Case cases[] = {
      {"plain", TallymeterProduct("c", "n", 1, 9.99).toValue(), "c;n;1;9.99"},
      {"events", TallymeterProduct("c", "n", 1, 9.99, events).toValue(), "c;n;1;9.99;e1=2|e2=1"},
      {"vars keep the sixth field", TallymeterProduct("c", "n", 1, 9.99, {}, vars).toValue(),
       "c;n;1;9.99;;eVar1=x"},
      {"both", TallymeterProduct("c", "n", 1, 9.99, events, vars).toValue(),
       "c;n;1;9.99;e1=2|e2=1;eVar1=x"},
      {"defaults", TallymeterProduct().toValue(), ";;0;0"},
      {"plain table with a name", table({{"name", "n"}}), ";n;;"},
      {"absent", Value(), ""},
      {"events holding only unnamed entries add nothing",
       TallymeterProduct("c", "n", 1, 2, {TallymeterEvent()}).toValue(), "c;n;1;2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TallymeterProduct::serialize(c.product), c.expected);
  }
}

TEST(TallymeterEvent, SerializesRecordsAndLists) {
  // Zero is a valid event value and is written out; only a missing or non-text name empties the
  // result.
  EXPECT_EQ(TallymeterEvent::serialize(TallymeterEvent("purchase", 0).toValue()), "purchase=0");
  EXPECT_EQ(TallymeterEvent::serialize(TallymeterEvent("", 3).toValue()), "");
  EXPECT_EQ(TallymeterEvent::serialize(table({{"name", 5}, {"value", 1}})), "");
  EXPECT_EQ(TallymeterEvent::serialize(Value()), "");

  // The unnamed middle entry adds no text but still gets its separator, hence the double bar
  // between a=1 and b=2.
  Value list = Value::array();
  list.push(TallymeterEvent("a", 1).toValue());
  list.push(TallymeterEvent("", 7).toValue());
  list.push(TallymeterEvent("b", 2).toValue());
  EXPECT_EQ(TallymeterEvent::serializeList(list), "a=1||b=2");

  // Empty entries at the start leave no trace.
  Value leading = Value::array();
  leading.push(TallymeterEvent().toValue());
  leading.push(TallymeterEvent("b", 2.5).toValue());
  EXPECT_EQ(TallymeterEvent::serializeList(leading), "b=2.5");
  EXPECT_EQ(TallymeterEvent::serializeList(Value()), "");
}

TEST(TallymeterEvent, EventNamesTakeTextsAndRecords) {
  // An entry is either a text, used as it is, or a record, whose name is taken and whose value 3
  // is dropped. A bare number is neither and gives an empty name.
  Value list = Value::array();
  list.push("purchase");
  list.push(TallymeterEvent("e5", 3).toValue());
  EXPECT_EQ(TallymeterEvent::serializeListEventNames(list), "purchase,e5");
  EXPECT_EQ(TallymeterEvent::serializeEventName(Value(7)), "");
  EXPECT_EQ(TallymeterEvent::serializeListEventNames(Value::array()), "");
}

TEST(TallymeterVar, SerializesOnlyNamedTexts) {
  // Unlike an event, a variable needs text in both members, so the number 4 is refused as a value.
  EXPECT_EQ(TallymeterVar::serialize(TallymeterVar("eVar1", "x").toValue()), "eVar1=x");
  EXPECT_EQ(TallymeterVar::serialize(TallymeterVar("eVar1", "").toValue()), "");
  EXPECT_EQ(TallymeterVar::serialize(TallymeterVar("", "x").toValue()), "");
  EXPECT_EQ(TallymeterVar::serialize(table({{"name", "eVar2"}, {"value", 4}})), "");

  Value list = Value::array();
  list.push(TallymeterVar("eVar1", "x").toValue());
  list.push(TallymeterVar("eVar2", "").toValue());
  list.push(TallymeterVar("eVar3", "z").toValue());
  EXPECT_EQ(TallymeterVar::serializeList(list), "eVar1=x||eVar3=z");
}

TEST(TallymeterProduct, ListsJoinProductsAndTheirEventNames) {
  Value products = Value::array();
  products.push(TallymeterProduct("c", "a", 1, 2).toValue());
  products.push(TallymeterProduct("c", "b", 3, 4.5).toValue());
  EXPECT_EQ(TallymeterProduct::serializeList(products), "c;a;1;2,c;b;3;4.5");
  EXPECT_EQ(TallymeterProduct::serializeListEventNames(products), "");

  // The second product has no events, yet a comma follows "e1" because text was already collected.
  // In the list above nothing was collected first, so no comma appears.
  Value withEvents = Value::array();
  withEvents.push(TallymeterProduct("c", "a", 1, 2, {TallymeterEvent("e1", 1)}).toValue());
  withEvents.push(TallymeterProduct("c", "b").toValue());
  EXPECT_EQ(TallymeterProduct::serializeListEventNames(withEvents), "e1,");
  EXPECT_EQ(TallymeterProduct::serializeEventNames(Value()), "");
  EXPECT_EQ(TallymeterProduct::serializeList(Value()), "");
}

}  // namespace
}  // namespace dw::measurement

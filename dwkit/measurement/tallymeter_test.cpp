/*
 * Checks the tracker's basic value rules, its name lists, the state its constructor leaves, and
 * the storing and clearing of variables. The static helpers isSet, isNumber and replace run
 * without a runtime, while tests that build a tracker first create a TestRuntime and keep it alive
 * longer than the tracker. The truth test matters beyond its own cases, because the tracking code
 * uses it to decide whether a setting, override or filter applies.
 */
#include "dwkit/measurement/tallymeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::measurement {
namespace {

using rt::Value;

TEST(Tallymeter, IsSetFollowsTheTruthTest) {
  struct Case {
    const char* label;
    Value value;
    bool expected;
  };
  // The rule depends on the type: the number 0 is unset but the text "0" is set, and the text
  // "false" is set too. Lists and tables count as set even when empty, so code that needs content
  // must look inside them.
  const Case cases[] = {
      {"absent", Value(), false},
      {"zero", Value(0), false},
      {"zero double", Value(0.0), false},
      {"negative zero", Value(-0.0), false},
      {"unsigned zero", Value(std::uint32_t{0}), false},
      {"NaN", Value(std::numeric_limits<double>::quiet_NaN()), false},
      {"empty text", Value(""), false},
      {"false", Value(false), false},
      {"text 0", Value("0"), true},
      {"text false", Value("false"), true},
      {"true", Value(true), true},
      {"negative number", Value(-1.5), true},
      {"infinity", Value(std::numeric_limits<double>::infinity()), true},
      {"empty list", Value::array(), true},
      {"empty table", Value::object(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Tallymeter::isSet(c.value), c.expected);
  }
}

TEST(Tallymeter, IsSetReadsAMember) {
  Value table(Value::Object{{"a", 1}, {"b", 0}});
  EXPECT_TRUE(Tallymeter::isSet(table, "a"));
  EXPECT_FALSE(Tallymeter::isSet(table, "b"));
  EXPECT_FALSE(Tallymeter::isSet(table, "missing"));
  EXPECT_FALSE(Tallymeter::isSet(Value(), "a"));
  // A text has no members to read, so asking for "length" gives unset rather than the number of
  // characters.
  EXPECT_FALSE(Tallymeter::isSet(Value("text"), "length"));
}

TEST(Tallymeter, IsNumberReadsALeadingInteger) {
  struct Case {
    Value value;
    bool expected;
  };
  // Leading blanks and a sign may precede the digits, and anything may follow them: " -3x" reads
  // as -3. A sign alone has no digits, and a truth value is not treated as 1.
  const Case cases[] = {{Value("12"), true},
                        {Value(" -3x"), true},
                        {Value("x3"), false},
                        {Value(""), false},
                        {Value(), false},
                        {Value(4.5), true},
                        {Value("+"), false},
                        {Value(true), false},
                        {Value(std::numeric_limits<double>::quiet_NaN()), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString());
    EXPECT_EQ(Tallymeter::isNumber(c.value), c.expected);
  }
}

TEST(Tallymeter, ReplaceChangesEveryOccurrence) {
  EXPECT_EQ(Tallymeter::replace(Value("a+b+c"), "+", "%2B"), Value("a%2Bb%2Bc"));
  // Inserted text is not searched again; otherwise replacing "a" by "aa" would never end. Three
  // matches give exactly six letters.
  EXPECT_EQ(Tallymeter::replace(Value("aaa"), "a", "aa"), Value("aaaaaa"));
  EXPECT_EQ(Tallymeter::replace(Value("abc"), "x", "y"), Value("abc"));
  EXPECT_EQ(Tallymeter::replace(Value(), "x", "y"), Value());
  // Values that are not set come back as they were, so the number 0 is not turned into text and
  // searched. An empty search text also changes nothing.
  EXPECT_EQ(Tallymeter::replace(Value(0), "0", "1"), Value(0));
  EXPECT_EQ(Tallymeter::replace(Value("abc"), "", "y"), Value("abc"));
}

TEST(Tallymeter, NameListsHaveTheirSizesAndOrder) {
  rt::testing::TestRuntime rt;
  Tallymeter s;
  // Sizes are asserted first, since the fixed indexes below would read past the end of a shorter
  // list.
  ASSERT_EQ(s.requiredVarList().size(), 26u);
  ASSERT_EQ(s.accountVarList().size(), 199u);
  ASSERT_EQ(s.lightRequiredVarList().size(), 8u);
  ASSERT_EQ(s.lightVarList().size(), 158u);
  ASSERT_EQ(s.accountConfigList().size(), 23u);

  // Overrides and snapshots work by position in this list, so its order is part of the behaviour.
  // It starts with 22 of the 26 required names and moves the other four, pe to pev3, to the end.
  // In between prop and eVar alternate: prop1 is at 37, so eVar75 is at 38 + 2 * 74 = 186.
  const auto& account = s.accountVarList();
  for (std::size_t i = 0; i < 22; ++i)
    EXPECT_EQ(account[i], s.requiredVarList()[i]);
  EXPECT_EQ(account[22], "purchaseID");
  EXPECT_EQ(account[36], "qjx");
  EXPECT_EQ(account[37], "prop1");
  EXPECT_EQ(account[38], "eVar1");
  EXPECT_EQ(account[39], "prop2");
  EXPECT_EQ(account[186], "eVar75");
  EXPECT_EQ(account[187], "hier1");
  EXPECT_EQ(account[192], "list1");
  EXPECT_EQ(account[195], "pe");
  EXPECT_EQ(account[198], "pev3");
  EXPECT_EQ(s.requiredVarList().back(), "pev3");
  EXPECT_EQ(s.requiredVarList()[21], "retrieveLightData");

  // The light list is its 8 required names plus 75 alternating pairs, 158 in all, which puts
  // eVar75 at 9 + 148 = 157.
  const auto& light = s.lightVarList();
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(light[i], s.lightRequiredVarList()[i]);
  EXPECT_EQ(light[8], "prop1");
  EXPECT_EQ(light[9], "eVar1");
  EXPECT_EQ(light[157], "eVar75");
  EXPECT_EQ(s.accountConfigList().front(), "account");
  EXPECT_EQ(s.accountConfigList().back(), "trackOnLoad");
}

TEST(Tallymeter, ConstructorSetsDefaults) {
  rt::testing::TestRuntime rt;
  Tallymeter s;
  EXPECT_EQ(s.get("version"), Value("TLM-3.4.4"));
  EXPECT_EQ(s.get("zorvaQSVersion"), Value(3));
  EXPECT_EQ(s.get("trackLocal"), Value(true));
  EXPECT_EQ(s.get("ssl"), Value(false));
  EXPECT_TRUE(s.get("contextData").isObject());
  EXPECT_TRUE(s.get("eventList").isArray());
  EXPECT_TRUE(s.get("productList").isArray());
  EXPECT_EQ(s.get("timestamp"), Value(0));
  // Deployment settings stay unset.
  EXPECT_TRUE(s.get("account").isNull());
  EXPECT_TRUE(s.get("defaultTrackingServerBase").isNull());
  EXPECT_TRUE(s.get("prop1").isNull());
}

TEST(Tallymeter, ConstructorNeedsARuntime) {
  // No TestRuntime exists in this test, so the constructor finds no current runtime and must
  // throw.
  EXPECT_THROW(Tallymeter(), rt::InvalidOperationError);
}

TEST(Tallymeter, RuntimeMajorVersionIsTheWholeNumber) {
  struct Case {
    const char* version;
    double expected;
  };
  // The major version is the number between the blank and the first comma, or the end of the text
  // when there is no comma.
  const Case cases[] = {{"AND 11,2,202,235", 11}, {"LNX 9,0,115,0", 9}, {"LNX 32", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    rt::testing::TestRuntime rt;
    rt.device().setRuntimeVersion(c.version);
    Tallymeter s;
    EXPECT_EQ(s.get("zorvaVersion"), Value(c.expected));
  }
  rt::testing::TestRuntime rt;
  rt.device().setRuntimeVersion("garbled");
  Tallymeter s;
  // NaN is unequal to itself, so it has to be tested with isnan. It also fails the "below 8"
  // comparison made before sending.
  EXPECT_TRUE(std::isnan(s.get("zorvaVersion").toNumber()));
}

TEST(Tallymeter, ClearVarsDropsOnlyPerPageVariables) {
  rt::testing::TestRuntime rt;
  Tallymeter s;
  const char* cleared[] = {"prop1",    "eVar75",     "hier5", "list3", "channel",  "events",
                           "products", "purchaseID", "state", "zip",   "campaign", "transactionID"};
  // Being an account variable is not enough to be cleared: server and pageType are on that list
  // but describe the page, and events2 stays although events goes.
  const char* kept[] = {"pageName", "pageURL", "server",  "pageType",
                        "events2",  "qjx",     "account", "trackingServer"};
  for (const char* name : cleared)
    s.set(name, "x");
  for (const char* name : kept)
    s.set(name, "x");
  s.set("contextData", Value(Value::Object{{"a", 1}}));

  s.clearVars();
  for (const char* name : cleared) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(s.get(name).isNull());
  }
  for (const char* name : kept) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.get(name), Value("x"));
  }
  // The record lists become absent, not empty as after construction. The contextData table keeps
  // its entries, so a caller has to reset it separately.
  EXPECT_TRUE(s.get("eventList").isNull());
  EXPECT_TRUE(s.get("productList").isNull());
  EXPECT_EQ(s.get("contextData"), Value(Value::Object{{"a", 1}}));
  EXPECT_EQ(s.get("trackLocal"), Value(true));
}

TEST(Tallymeter, OpenObjectHoldsAnyName) {
  rt::testing::TestRuntime rt;
  Tallymeter s;
  // Names outside the known lists are stored like any other, and unset makes get return null
  // again.
  s.set("myCustomThing", Value::array());
  EXPECT_TRUE(s.get("myCustomThing").isArray());
  s.set("pageName", "Home");
  EXPECT_EQ(s.get("pageName"), Value("Home"));
  s.unset("pageName");
  EXPECT_TRUE(s.get("pageName").isNull());
  std::size_t walked = 0;
  s.values().forEach([&](const std::string&, const Value&) { ++walked; });
  // Compared with the reported size instead of a fixed count, because the constructor's defaults
  // are among the values walked.
  EXPECT_EQ(walked, s.values().size());
}

}  // namespace
}  // namespace dw::measurement

/*
 * Exercises how a tracker turns binding text into values, collects variables from addresses and
 * start parameters, reacts to a newly assigned movie, and serves calls that are requested through
 * specially named variables. A test sets up variables, callables or modules first, then starts the
 * work by a lookup, a tracking call, an assignment or an advance of the loop. Outcomes are read
 * from stored values, from the requests in sent(), or from what a recording module noted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "dwkit/measurement/testing/tallymeter_test_support.h"
#include "dwkit/measurement/tallymeter.h"

namespace dw::measurement {
namespace {

using internal::FakePageBridge;
using internal::RecordingModule;
using internal::table;
using rt::Value;

class TallymeterBindings : public internal::TallymeterFixture {};

// A name can be found in several places: {pageName} among the tracker's variables, {title} in the
// movie, {media.player.name} in the context passed along, {app.build} in bound data. A path that
// breaks off, an index past the end (items[5]) or a name as index (items[x]) gives a null value,
// not an error.
TEST_F(TallymeterBindings, BindingsResolveFromTheirStart) {
  s.set("pageName", "Home");
  s.set("movie", table({{"x", table({{"y", "deep"}})},
                        {"items", Value(Value::Array{"a", "b", "c"})},
                        {"title", "from movie"}}));
  s.bindData("app", table({{"build", "42"}}));
  // The arguments in {s.f(1,2).g} arrive as one array of strings in args.at(0), which is why the
  // lookup of g returns the whole array ["1", "2"].
  s.setCallable("f", [](Tallymeter&, const Value::Array& args) -> Value {
    return table({{"g", args.at(0)}});
  });
  const Value context = table({{"media", table({{"player", table({{"name", "main"}})}})}});
  struct Case {
    const char* binding;
    Value expected;
  };
  const Case cases[] = {
      {"{s.pageName}", "Home"},
      {"{pageName}", "Home"},
      {"{account}", "my_site"},
      {"{root.x.y}", "deep"},
      {"{title}", "from movie"},
      {"{items[2]}", "c"},
      {"{items[x]}", Value()},
      {"{root.items[5]}", Value()},
      {"{media.player.name}", "main"},
      {"{app.build}", "42"},
      {"{s.f(1,2).g}", Value(Value::Array{"1", "2"})},
      {"{s.f.g}", Value()},  // f called with "g": its result is the value, a table
      {"{s.missing.deeper}", Value()},
      {"{nothing.here}", Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding);
    Value got = s.getBoundValue(c.binding, context);
    if (std::string(c.binding) == "{s.f.g}") {
      EXPECT_EQ(got, table({{"g", "g"}}));
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
  // A binding needs both braces and a path between them. Other text, numbers and tables come back
  // unchanged, so plain values can go through the same call.
  for (const Value& plain : {Value("{}"), Value("{a"), Value("a}"), Value(7), table({})}) {
    SCOPED_TRACE(plain.toString());
    EXPECT_EQ(s.getBoundValue(plain), plain);
  }
}

// prop1 resolves from {section} to the movie's "layers" and is sent as c1. A path that finds
// nothing and a callable that throws each cost their own parameter, while the request still goes
// out.
TEST_F(TallymeterBindings, QueryResolvesBindingsAndLeavesOutFailures) {
  s.set("movie", table({{"section", "layers"}}));
  s.set("prop1", "{section}");
  s.set("prop2", "{s.nothing}");
  s.set("contextData", table({{"where", "{root.section}"}}));
  s.setCallable("boom",
                [](Tallymeter&, const Value::Array&) -> Value { throw std::runtime_error("no"); });
  s.set("prop3", "{s.boom(1)}");
  s.track();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "c1=layers"));
  EXPECT_EQ(sent()[0].find("&c2="), std::string::npos);
  EXPECT_EQ(sent()[0].find("&c3="), std::string::npos);
  EXPECT_TRUE(has(sent()[0], "where=layers"));
  // Resolving serves the request alone. The variable keeps its binding text, so a later request
  // can pick up a newer value.
  EXPECT_EQ(s.get("prop1"), Value("{section}"));
}

TEST_F(TallymeterBindings, ExternalVariablesApplyOnlyWhenSwitchedOn) {
  s.set("_url", "app://tracker?s_prop2=own");
  // Both "s_" and "s." mark a variable in the address. prop1 comes from the address and from the
  // start parameters, to show which source wins.
  s.set("movie",
        table({{"loaderInfo",
                table({{"url", "http://h/app?x=1&s_pageName=Home%20Page&s.prop1=a+b&s_eVar1?y"},
                       {"parameters", table({{"s_prop1", "start%20value"},
                                             {"s_prop5", 5},
                                             {"s_trackClickMap", true},
                                             {"s_Media.autoTrack", "true"}})}})}}));
  EXPECT_EQ(s.get("pageName"), Value(""));  // collected, not applied
  EXPECT_EQ(*s.externalVariables().find("pageName"), Value("Home Page"));

  // Installed before the switch is set, because switching on hands s_Media.autoTrack to the module
  // of that name, with the "Media." part removed.
  auto media = std::make_unique<RecordingModule>();
  RecordingModule* module = media.get();
  s.setModule("Media", std::move(media));
  s.set("useExternalVariables", true);
  EXPECT_EQ(s.get("pageName"), Value("Home Page"));
  EXPECT_EQ(s.get("prop1"), Value("start%20value"));           // start parameters win, unescaped
  EXPECT_EQ(*s.externalVariables().find("eVar1"), Value(""));  // cut at the second "?"
  EXPECT_TRUE(s.get("eVar1").isNull());                        // empty: not applied
  EXPECT_TRUE(s.get("prop5").isNull());                        // a number is ignored
  EXPECT_EQ(s.get("prop2"), Value("own"));
  EXPECT_EQ(s.get("trackClickMap"), Value(true));
  ASSERT_EQ(module->applied.size(), 1u);
  EXPECT_EQ(module->applied[0], table({{"autoTrack", "true"}}));

  // Collecting goes on while the switch is off: the new address changes the collected prop1 to "a
  // b", but the variable itself keeps its earlier value.
  s.set("useExternalVariables", false);
  s.set("movie", table({{"loaderInfo", table({{"url", "http://h/app?s.prop1=a+b"}})}}));
  EXPECT_EQ(*s.externalVariables().find("prop1"), Value("a b"));
  EXPECT_EQ(s.get("prop1"), Value("start%20value"));
}

// ssl follows the scheme of the movie's address, whatever its case. Assigning a movie also
// refreshes the module and applies moduleMediaVariables to it again.
TEST_F(TallymeterBindings, MovieAssignmentSetsSslAndUpdatesTheModules) {
  auto media = std::make_unique<RecordingModule>();
  RecordingModule* module = media.get();
  s.setModule("Media", std::move(media));
  s.set("moduleMediaVariables", table({{"trackVars", "x"}}));
  EXPECT_EQ(module->refreshes, 1);
  s.set("movie", table({{"loaderInfo", table({{"url", "HTTPS://h/app"}})}}));
  EXPECT_EQ(s.get("ssl"), Value(true));
  EXPECT_EQ(module->refreshes, 2);
  EXPECT_EQ(module->applied.back(), table({{"trackVars", "x"}}));
  EXPECT_EQ(s.get("movie").find("s_s_pageName"), nullptr);  // no mirroring in generation 3

  // The generation is changed before the movie is assigned, since the assignment decides which
  // address is read.
  s.set("zorvaQSVersion", 2);
  s.set("movie", table({{"loaderInfo", table({{"url", "https://h/app"}})}, {"_url", "http://x"}}));
  EXPECT_EQ(s.get("ssl"), Value(false));  // the legacy generation reads "_url"
  s.set("pageName", "Legacy");
  EXPECT_EQ(*s.get("movie").find("s_s_pageName"), Value("Legacy"));

  auto page = std::make_shared<FakePageBridge>();
  // A location reported by the page takes precedence over the movie's address.
  page->pageLocation = "https://page.example/";
  s.setPageBridge(page);
  EXPECT_EQ(s.getMovieURL(), "https://page.example/");
}

TEST_F(TallymeterBindings, CallBridgeRunsRequestsOnTheNextTick) {
  auto media = std::make_unique<RecordingModule>();
  RecordingModule* module = media.get();
  s.setModule("Media", std::move(media));
  int echoes = 0;
  s.setCallable("echo", [&](Tallymeter&, const Value::Array& args) -> Value {
    ++echoes;
    return Value(static_cast<int>(args.size()));
  });
  // Setting _svc_echo_call asks for a call of echo, the numbered param variables carry its
  // arguments, and _svc_echo_result receives what it returns. "_dot_" separates module and method,
  // so Media_dot_open calls open on Media.
  s.set("_svc_track_call", 1);
  s.set("_svc_echo_call", true);
  s.set("_svc_echo_param_1", "b");
  s.set("_svc_Media_dot_open_call", 1);
  s.set("_svc_Media_dot_open_param_0", "clip");
  s.set("_svc_Media_dot_open_param_1", 30);
  s.set("_svc_Media_dot_open_param_2", "player");
  s.set("_svc_missing_call", 1);
  rt.loop().advance(999);
  EXPECT_TRUE(sent().empty());
  rt.loop().advance(1);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_TRUE(s.values().contains("_svc_track_result"));
  EXPECT_TRUE(s.get("_svc_track_call").isNull());
  EXPECT_EQ(s.get("_svc_echo_result"), Value(2));  // the gap before param 1 counts
  ASSERT_EQ(module->calls.size(), 1u);
  EXPECT_EQ(module->calls[0], (Value::Array{"clip", 30, "player"}));
  EXPECT_EQ(s.get("_svc_Media_dot_open_result"), Value("opened"));
  EXPECT_FALSE(s.values().contains("_svc_missing_result"));
  EXPECT_EQ(s.get("_svc_echo_param_1"), Value("b"));  // arguments stay

  rt.loop().advance(1000);
  EXPECT_EQ(echoes, 1);  // consumed
  s.set("_svc_echo_call", 1);
  // The highest parameter number fixes the argument count: with 1 and 3 set, the list runs from 0
  // to 3.
  s.set("_svc_echo_param_3", "too many");
  rt.loop().advance(1000);
  EXPECT_EQ(echoes, 1);  // four arguments make no call
  s.set("_svc_echo_call", 0);
  rt.loop().advance(1000);
  EXPECT_EQ(echoes, 1);  // an unset request is consumed without a call
}

// Both requests fall due in the same tick, so the exception from one must not stop the other.
TEST_F(TallymeterBindings, FailingBridgeCallsAreContained) {
  s.setCallable(
      "bad", [](Tallymeter&, const Value::Array&) -> Value { throw std::runtime_error("broken"); });
  s.set("_svc_bad_call", 1);
  s.set("_svc_track_call", 1);
  rt.loop().advance(1000);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_FALSE(s.values().contains("_svc_bad_result"));
  ASSERT_FALSE(rt.debugLines().empty());
  EXPECT_NE(rt.debugLines()[0].find("broken"), std::string::npos);
}

}  // namespace
}  // namespace dw::measurement

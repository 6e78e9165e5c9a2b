/*
 * Drives a Tallymeter through its tracking calls on a scripted runtime and checks two results: the
 * request texts gathered by sent(), and the variables the tracker holds afterwards. Values are set
 * by name, a call may lay a table of overrides over them, the request is built from the mix, and
 * the earlier values come back. A request leaves at once unless a start-up delay or a
 * configuration load holds it in a queue. Scripted time passes when a test advances the loop, so
 * the checks placed before and after advance() matter as much as the values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "dwkit/measurement/testing/tallymeter_test_support.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/images/loader_info.h"
#include "dwkit/runtime/display/stage.h"

namespace dw::measurement {
namespace {

using internal::FakePageBridge;
using internal::RecordingModule;
using internal::table;
using rt::Value;
using rt::testing::ScriptedHttpClient;

// Adds nothing to the shared fixture and just gives the suite its name. GoogleTest builds a new
// object for each test, so variables, queued calls and sent requests don't carry over from one
// test to the next.
class TallymeterTracking : public internal::TallymeterFixture {};

// Covers both starting points: prop2 held a value before the call and must return to "kept", while
// prop1 held none and must read as null again rather than as "x".
TEST_F(TallymeterTracking, OverridesHoldForOneCallOnly) {
  s.set("prop2", "kept");
  s.track(table({{"prop1", "x"}, {"prop2", "y"}}));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "c1=x"));
  EXPECT_TRUE(has(sent()[0], "c2=y"));
  EXPECT_TRUE(s.get("prop1").isNull());
  EXPECT_EQ(s.get("prop2"), Value("kept"));

  // "!" clears a name for the call, and the call puts it back.
  s.set("prop1", "mine");
  s.track(table({{"!prop1", 1}}));
  ASSERT_EQ(sent().size(), 2u);
  // Searching with the leading "&" keeps a longer key that merely ends in "c1" from matching.
  EXPECT_EQ(sent()[1].find("&c1="), std::string::npos);
  EXPECT_EQ(s.get("prop1"), Value("mine"));
}

TEST_F(TallymeterTracking, ContextDataOfACallIsMergedThenRestored) {
  s.set("contextData", table({{"a", "1"}}));
  // Context data is merged key by key: "a" comes from the tracker and "b" from the call, and both
  // are sent. Other variables are simply replaced for the call.
  Value overrides = table({{"contextData", table({{"b", "2"}})}});
  s.track(overrides);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_NE(sent()[0].find("&c.&"), std::string::npos);
  EXPECT_TRUE(has(sent()[0], "a=1"));
  EXPECT_TRUE(has(sent()[0], "b=2"));
  EXPECT_EQ(s.get("contextData"), table({{"a", "1"}}));
}

TEST_F(TallymeterTracking, OverrideApplicationConvertsInPlace) {
  auto media = std::make_unique<RecordingModule>();
  // The plain pointer is taken before ownership moves to the tracker, because media is null after
  // the move. It is valid only while the tracker keeps the module.
  RecordingModule* module = media.get();
  s.setModule("Media", std::move(media));
  // Text for a switch counts as true only when it spells "true" in some letter case, so "TRUE"
  // turns on and "yes" turns off. "250ms" keeps its digits and becomes 250. A key with one dot
  // goes to a module or nested table; one with two dots, like "x.y.z", is dropped.
  Value overrides = table({{"trackClickMap", "TRUE"},
                           {"autoTrack", "yes"},
                           {"trackLocal", 0},
                           {"delayTracking", "250ms"},
                           {"Media.trackVars", "a,b"},
                           {"config", table({{"prop3", "deep"}})},
                           {"x.y.z", "ignored"}});
  s.variableOverridesApply(overrides);
  EXPECT_EQ(s.get("trackClickMap"), Value(true));
  EXPECT_EQ(s.get("autoTrack"), Value(false));
  EXPECT_EQ(s.get("delayTracking"), Value(250.0));
  // The table passed in is rewritten too, so a caller that uses it again finds the number 250 and
  // not the text "250ms".
  EXPECT_EQ(overrides.find("delayTracking")->toNumber(), 250);
  EXPECT_EQ(s.get("prop3"), Value("deep"));
  EXPECT_EQ(overrides.find("x"), nullptr);
  // The module receives its settings as one table with the "Media." prefix removed.
  ASSERT_EQ(module->applied.size(), 1u);
  EXPECT_EQ(module->applied[0], table({{"trackVars", "a,b"}}));

  // Text without digits gives NaN rather than 0, and an empty array counts as true for a switch.
  Value noDigits = table({{"delayTracking", "soon"}, {"trackOnLoad", Value::array()}});
  s.variableOverridesApply(noDigits);
  // NaN is unequal to itself, so an equality check could never pass here.
  EXPECT_TRUE(std::isnan(s.get("delayTracking").toNumber()));
  EXPECT_EQ(s.get("trackOnLoad"), Value(true));
}

TEST_F(TallymeterTracking, DottedKeysFillNestedTables) {
  // "h.y" and "h.z" go into the table already stored under "h": x stays, z changes from "old" to
  // "new", and y is added. The text under "g" can't hold keys, so "g.a" replaces it.
  Value overrides = table({{"h", table({{"x", "kept"}, {"z", "old"}})},
                           {"g", "a text"},
                           {"g.a", "1"},
                           {"h.y", "2"},
                           {"h.z", "new"},
                           {"config.prop4", "dotted"}});
  s.variableOverridesApply(overrides);
  EXPECT_EQ(*overrides.find("g"), table({{"a", "1"}}));  // no table there: a new one
  EXPECT_EQ(*overrides.find("h"), table({{"x", "kept"}, {"z", "new"}, {"y", "2"}}));
  EXPECT_EQ(s.get("prop4"), Value("dotted"));  // "config" made of a dotted key applies too
}

TEST_F(TallymeterTracking, ModuleCallsUseTheModulesOwnFilters) {
  auto media = std::make_unique<RecordingModule>();
  media->members.set("trackVars", "prop1");
  s.setModule("Media", std::move(media));
  s.set("prop1", "kept");
  s.set("prop2", "filtered out");
  // The pe value "media" leads to the module registered as "Media". Its trackVars lists prop1
  // alone, so prop2 is left out although the tracker holds a value for it.
  s.track(table({{"pe", "media"}, {"pev3", "a b"}}));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "c1=kept"));
  EXPECT_EQ(sent()[0].find("&c2="), std::string::npos);
  // pev3 goes out as given, with its space, while a prop value has its spaces turned into %20.
  EXPECT_NE(sent()[0].find("&pev3=a b"), std::string::npos);
}

// An unset name is stored with a "!" in front. Since "!" clears a name when overrides are applied,
// a snapshot can also bring back the state of having no value.
TEST_F(TallymeterTracking, SnapshotMarksUnsetNames) {
  s.set("prop1", "x");
  Value snapshot = Value::object();
  s.variableOverridesBuild(snapshot);
  EXPECT_EQ(*snapshot.find("prop1"), Value("x"));
  EXPECT_EQ(snapshot.find("!prop1"), nullptr);
  EXPECT_TRUE(Tallymeter::isSet(snapshot, "!prop2"));
  Value bare = Value::object();
  // With true as the second argument the marks are left out, and the snapshot holds nothing about
  // unset names.
  s.variableOverridesBuild(bare, true);
  EXPECT_EQ(bare.find("!prop2"), nullptr);
}

TEST_F(TallymeterTracking, StartUpDelayHoldsTheFirstRequestsOnly) {
  // One delay covers the whole queue: both calls leave at 200 + 300 = 500 ms, in the order they
  // were made, although the second has waited only 300 ms.
  s.set("delayTracking", 500);
  s.track(table({{"prop1", "first"}}));
  rt.loop().advance(200);
  s.track(table({{"prop1", "second"}}));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(s.get("requestList").asArray().size(), 2u);
  rt.loop().advance(300);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_TRUE(has(sent()[0], "c1=first"));
  EXPECT_TRUE(has(sent()[1], "c1=second"));
  EXPECT_TRUE(s.get("requestList").isNull());
  s.track();
  EXPECT_EQ(sent().size(), 3u);  // after the delay, at once
}

TEST_F(TallymeterTracking, SendingGateOnLocalMovies) {
  s.set("trackLocal", false);
  s.set("zorvaVersion", 11);
  // With trackLocal off, a file: address stops the call on version 11. The upper-case "HTTP" below
  // still passes, so the scheme is matched without regard to case.
  s.set("movie", table({{"loaderInfo", table({{"url", "file:///app/main"}})}}));
  s.track();
  EXPECT_TRUE(sent().empty());
  s.set("movie", table({{"loaderInfo", table({{"url", "HTTP://host/main"}})}}));
  s.track();
  // The count is 1 and not 2: the call stopped earlier was dropped, not queued for later.
  EXPECT_EQ(sent().size(), 1u);
  s.set("zorvaVersion", 7);  // old runtimes always send
  s.set("movie", table({{"loaderInfo", table({{"url", "file:///app/main"}})}}));
  s.track();
  EXPECT_EQ(sent().size(), 2u);
}

// The page is asked for its referrer once. A call without an account sends nothing and doesn't use
// up that one lookup, so the first real request still carries the referrer.
TEST_F(TallymeterTracking, ReferrerOnlyWithTheFirstCallThatHasAnAccount) {
  auto page = std::make_shared<FakePageBridge>();
  page->pageReferrer = "http://ref.example/";
  s.setPageBridge(page);
  s.set("account", nullptr);
  s.track();  // no account: no lookup
  EXPECT_EQ(page->referrerLookups, 0);
  s.set("account", "my_site");
  s.track();
  s.track();
  s.set("referrer", "mine");
  s.track();
  ASSERT_EQ(sent().size(), 3u);
  EXPECT_TRUE(has(sent()[0], "r=http%3A//ref.example/"));
  EXPECT_EQ(sent()[1].find("&r="), std::string::npos);
  EXPECT_TRUE(has(sent()[2], "r=mine"));
  EXPECT_EQ(page->referrerLookups, 1);
  // A referrer set by hand also lasts for one call, so the next request won't repeat it.
  EXPECT_TRUE(s.get("referrer").isNull());
}

TEST_F(TallymeterTracking, CallWithoutPageURLTakesTheMovieAddress) {
  s.set("movie", table({{"_url", "http://host/a"}}));  // loading information missing
  s.track();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "g=http%3A//host/a"));
  // Unlike an override, the address found this way stays in pageURL after the call.
  EXPECT_EQ(s.get("pageURL"), Value("http://host/a"));
}

TEST_F(TallymeterTracking, TrackOnLoadSendsOnceAccountAndMovieAreSet) {
  s.set("account", nullptr);
  s.set("trackOnLoad", true);
  rt.loop().advance(1000);
  EXPECT_TRUE(sent().empty());
  s.set("account", "my_site");
  rt.loop().advance(1000);
  EXPECT_TRUE(sent().empty());  // no movie yet
  // An empty object is enough; the start-up call needs a movie to be set, not one with an address.
  s.set("movie", Value::object());
  rt.loop().advance(100);
  EXPECT_EQ(sent().size(), 1u);
  s.set("trackOnLoad", false);
  s.set("trackOnLoad", true);
  rt.loop().advance(1000);
  EXPECT_EQ(sent().size(), 1u);  // at most once per tracker
}

TEST_F(TallymeterTracking, PerCallVariablesAreClearedLightSettingsStay) {
  // The three arguments land in lightProfileID, lightStoreForSeconds and lightIncrementBy. Only
  // the profile is cleared afterwards, so a later plain call isn't taken for a light one.
  s.trackLight("profile", 60, 2);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "mtp=profile"));
  EXPECT_TRUE(has(sent()[0], "mtss=60"));
  EXPECT_TRUE(s.get("lightProfileID").isNull());
  EXPECT_EQ(s.get("lightStoreForSeconds"), Value(60));
  EXPECT_EQ(s.get("lightIncrementBy"), Value(2));

  s.trackLink("http://host/file.zip?x=1", "D", "Download");
  ASSERT_EQ(sent().size(), 2u);
  // The type "D" is lowered to give lnk_d, and the address loses its query: file.zip?x=1 is sent
  // as file.zip.
  EXPECT_NE(sent()[1].find("&pe=lnk_d&pev1=http%3A//host/file.zip&pev2=Download"),
            std::string::npos);
  for (const char* name : {"linkObject", "linkType", "linkName", "pe", "pev1"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(s.get(name).isNull());
  }
}

TEST_F(TallymeterTracking, PluginHookRunsAndItsFailureIsContained) {
  s.set("usePlugins", true);
  int runs = 0;
  s.setCallable("doPlugins", [&](Tallymeter& tracker, const Value::Array&) -> Value {
    ++runs;
    tracker.set("prop9", "from plug-in");
    // The second run throws after it has set prop9. The request must still go out, and the
    // restoring step must still run.
    if (runs == 2)
      throw std::runtime_error("plug-in broke");
    return {};
  });
  s.track(table({{"prop1", "x"}}));
  s.track(table({{"prop1", "y"}}));
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_TRUE(has(sent()[0], "c9=from%20plug-in"));
  EXPECT_TRUE(s.get("prop1").isNull());  // restored despite the failure
}

TEST_F(TallymeterTracking, OtherVariablesAreCopiedForGood) {
  s.set("otherVariables", table({{"prop4", "other"}, {"trackLocal", false}, {"nothing", "x"}}));
  s.track();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "c4=other"));
  EXPECT_EQ(s.get("prop4"), Value("other"));
  // The key "nothing" is not taken over, so it still reads as null.
  EXPECT_TRUE(s.get("nothing").isNull());
}

TEST_F(TallymeterTracking, DebugTrackingWritesOnePairPerLine) {
  auto page = std::make_shared<FakePageBridge>();
  s.setPageBridge(page);
  s.set("debugTracking", true);
  s.set("pageName", "Home \"page\"");
  s.track();
  std::vector<std::string> lines = rt.debugLines();
  ASSERT_EQ(lines.size(), 1u);
  // With position 0, rfind can match at the start alone, which makes this a prefix check.
  EXPECT_EQ(lines[0].rfind("Tallymeter Debug: http://my-site.112.", 0), 0u);
  EXPECT_NE(lines[0].find("\n\tpageName=Home \"page\"\n"), std::string::npos);
  ASSERT_EQ(page->console.size(), 1u);
  EXPECT_EQ(page->console[0], lines[0]);  // as data: nothing escaped for a script
}

TEST_F(TallymeterTracking, CallsWaitForTheRemoteConfiguration) {
  s.set("configURL", "config.example.test/tracking.xml");
  s.track(table({{"prop1", "a"}}));
  s.set("prop2", "second call");
  s.track(table({{"prop1", "b"}}));
  rt.loop().advance(1000);
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(rt.http().requests().size(), 1u);
  EXPECT_EQ(rt.http().requests()[0].fullUrl, "http://config.example.test/tracking.xml");

  rt.http().respond(ScriptedHttpClient::Answer::ok(
      "<config><channel>remote</channel><prop2>remote</prop2></config>"));
  rt.loop().advance(100);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_TRUE(has(sent()[0], "c1=a"));
  EXPECT_TRUE(has(sent()[1], "c1=b"));
  EXPECT_TRUE(has(sent()[0], "ch=remote"));
  // The values are captured when track() is called, so "second call" wins over the prop2 of the
  // document that arrives later. The loaded channel still reaches both waiting calls.
  EXPECT_TRUE(has(sent()[1], "c2=second%20call"));  // each call keeps its own values
  EXPECT_EQ(s.get("channel"), Value("remote"));
  s.track();
  EXPECT_EQ(sent().size(), 3u);  // loaded: at once
}

TEST_F(TallymeterTracking, FailedConfigurationLoadsReleaseTheQueue) {
  struct Case {
    const char* label;
    ScriptedHttpClient::Answer answer;
  };
  // Several of these answers carry a prop1, so the null check in the loop proves that a rejected
  // document leaves no value behind.
  const Case cases[] = {
      {"transport failure", ScriptedHttpClient::Answer::failure("connection refused")},
      {"error status",
       ScriptedHttpClient::Answer::withStatus(500, "<config><prop1>no</prop1></config>")},
      {"not XML", ScriptedHttpClient::Answer::ok("<config><prop1>")},
      {"document type", ScriptedHttpClient::Answer::ok("<!DOCTYPE config><config/>")},
      {"other root", ScriptedHttpClient::Answer::ok("<settings><prop1>no</prop1></settings>")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Requests pile up over the rounds of one test, so each round compares with its own starting
    // count.
    std::size_t before = sent().size();
    // The answer is queued before configURL is set, so that it is ready when the load begins.
    rt.http().enqueue(c.answer);
    s.set("configURL", "http://config.example.test/" + std::to_string(++n));
    s.track();
    EXPECT_EQ(sent().size(), before);
    rt.loop().advance(200);
    EXPECT_EQ(sent().size(), before + 1);
    EXPECT_TRUE(s.get("prop1").isNull());
  }
}

TEST_F(TallymeterTracking, ARefusedConfigurationAddressEndsTheLoad) {
  // Here the request fails as it starts, so no response will ever come to release the queue; the
  // refusal itself has to do that.
  rt.http().failNextStart("bad URL");
  s.set("configURL", "http://bad host/");
  s.track();
  rt.loop().advance(100);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(TallymeterTracking, BindingsThatCallTrackingCallsDoNotRecurse) {
  // Each binding calls a tracking call while the query is built: the inner call returns at
  // once, the binding yields absent, and the outer call sends one request.
  for (const char* binding :
       {"{s.track.x}", "{s.trackLink(a,o,b)}", "{s.trackLight.p}", "{s.track(1).x}"}) {
    SCOPED_TRACE(binding);
    const std::size_t before = sent().size();
    s.set("prop1", binding);
    s.set("prop2", "kept");
    s.track();
    ASSERT_EQ(sent().size(), before + 1);
    EXPECT_EQ(sent().back().find("&c1="), std::string::npos);
    // The inner trackLink must not leave its link values in the outer request either.
    EXPECT_EQ(sent().back().find("pe=lnk_"), std::string::npos);
    EXPECT_TRUE(has(sent().back(), "c2=kept"));
    // The binding's text is kept, not its result, so it is worked out again on the next call.
    EXPECT_EQ(s.get("prop1"), Value(binding));
  }
}

TEST_F(TallymeterTracking, RecursiveBindingsFromOutsideAreHarmless) {
  // The same binding arriving from a remote document, a start parameter and the call bridge.
  rt.http().enqueue(
      ScriptedHttpClient::Answer::ok("<config><prop1>{s.track.x}</prop1></config>"));
  s.set("configURL", "http://h.example/c.xml");
  rt.loop().advance(200);
  s.track();
  ASSERT_EQ(sent().size(), 1u);

  auto root = std::make_shared<rt::Stage>();
  // The start parameter s_prop3 sets prop3 once its "s_" is removed. The text is stored as it came
  // and is worked out only when a request is built.
  root->loaderInfo()->setParameters(table({{"s_prop3", "{s.trackLink(u,o,n)}"}}));
  s.set("useExternalVariables", true);
  s.setMovie(root.get());
  EXPECT_EQ(s.get("prop3"), Value("{s.trackLink(u,o,n)}"));
  s.track();
  ASSERT_EQ(sent().size(), 2u);

  // Setting this variable makes a tracking call by itself as the loop runs, which adds the third
  // request.
  s.set("_svc_track_call", 1);
  rt.loop().advance(1000);
  ASSERT_EQ(sent().size(), 3u);
  EXPECT_EQ(sent()[2].find("&c1="), std::string::npos);
}

TEST_F(TallymeterTracking, EveryListedNameIsRestoredAfterACall) {
  // Both lists must name variables the tracker really stores.
  for (const auto* list : {&s.accountVarList(), &s.accountConfigList()}) {
    for (const std::string& name : *list) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(s.values().contains(name));
    }
  }
  // A per-call remote-configuration address does not outlast the call.
  s.track(table({{"configURL", "http://h.example/once.xml"}, {"prop1", "x"}}));
  EXPECT_TRUE(s.get("configURL").isNull());
  EXPECT_TRUE(s.get("prop1").isNull());
  s.set("trackingServer", "mine.example.test");
  // One table can replace one name and clear another in the same call.
  s.track(table({{"trackingServer", "other.example.test"}, {"!dc", 1}}));
  EXPECT_EQ(s.get("trackingServer"), Value("mine.example.test"));
}

TEST_F(TallymeterTracking, DeeplyNestedConfigTablesStopAtTheLimit) {
  // Built from the inside out so that no copy recurses deeper than needed.
  auto nested = [](int levels) {
    // The local variable hides the helper of the same name, hence the internal:: prefix. As an
    // example, nested(2) gives a config table inside a config table, with prop1 innermost.
    Value table = internal::table({{"prop1", "deep"}});
    for (int i = 0; i < levels; ++i)
      table = internal::table({{"config", std::move(table)}});
    return table;
  };
  Value within = nested(Tallymeter::MAX_CONFIG_NESTING);
  s.variableOverridesApply(within);
  EXPECT_EQ(s.get("prop1"), Value("deep"));
  // Without this, the value left by the first table would still be there and the null check below
  // would fail.
  s.unset("prop1");
  Value beyond = nested(Tallymeter::MAX_CONFIG_NESTING + 1);
  s.variableOverridesApply(beyond);
  EXPECT_TRUE(s.get("prop1").isNull());
  ASSERT_FALSE(rt.debugLines().empty());
  EXPECT_NE(rt.debugLines().back().find("deeper than 64 levels"), std::string::npos);
}

TEST_F(TallymeterTracking, DestroyingTheTrackerStopsEverything) {
  // A tracker of its own is needed, as the fixture's one lives until the test ends. It is given a
  // delay, a configuration load, a start-up call and a queued call, so each kind of pending work
  // exists when it goes away.
  auto tracker = std::make_unique<Tallymeter>();
  tracker->set("account", "my_site");
  tracker->set("defaultTrackingServerBase", internal::TEST_DOMAIN);
  tracker->set("delayTracking", 500);
  tracker->set("configURL", "http://config.example.test/x");
  tracker->set("trackOnLoad", true);
  tracker->track();
  tracker.reset();
  // The answer arrives after the tracker is gone. A callback still tied to it would use freed
  // memory or send the queued call.
  rt.http().respond(ScriptedHttpClient::Answer::ok("<config/>"));
  rt.loop().advance(5000);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(rt.loop().pendingCallbackCount(), 1u);  // only the fixture's own tracker
}

}  // namespace
}  // namespace dw::measurement

/*
 * Checks how a tracker lives in its surroundings: the display tree, hosts given to setInterface,
 * page bridges, intervals, and callables that fail or destroy the tracker in the middle of a call.
 * The fixture builds a small tree and leaves its tracker outside, so that a test can choose what
 * is configured before attachment, the moment when the movie and its variables are taken. Delayed
 * work runs when a test advances the loop, and results are read from the tracker, from sent() and
 * from the debug lines. Several tests destroy an object first and advance afterwards, so that a
 * leftover timer or listener would show itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "dwkit/measurement/testing/tallymeter_test_support.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_module_click_map.h"
#include "dwkit/measurement/tallymeter_module_media.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/images/loader_info.h"
#include "dwkit/runtime/display/stage.h"
#include "dwkit/runtime/testing/scripted_page_bridge.h"
#include "dwkit/standins/embedded_player.h"
#include "dwkit/standins/kiln_classes.h"

namespace dw::measurement {
namespace {

using internal::FakePageBridge;
using internal::RecordingModule;
using internal::table;
using rt::Value;

// A live-preview container as the authoring tool would have one.
class PreviewContainer : public rt::DisplayObjectContainer {};

// A stage (address and start parameters on its loading information) whose root "root1" holds
// "menu" with "play", and a tracker with account and domain that is not yet in the tree.
class TallymeterHost : public internal::TallymeterFixture {
 protected:
  TallymeterHost() {
    // The address carries an escaped pageName and the start parameters hold a string and a number,
    // so one attachment shows unescaping, plain copying and the rejected type.
    stage->loaderInfo()->setUrl("https://apps.example.test/viewer.app?s_pageName=From%20URL");
    stage->loaderInfo()->setParameters(table({{"s_prop1", "start"}, {"s_prop2", 7}}));
    stage->addChild(root1);
    root1->setName("root1");
    menu->setName("menu");
    play->setName("play");
    root1->addChild(menu);
    menu->addChild(play);
    tracker->setName("s");
    tracker->set("account", "my_site");
    tracker->set("defaultTrackingServerBase", internal::TEST_DOMAIN);
    // A constant source makes whatever depends on chance come out the same in each run.
    tracker->setRandomSource([] { return 0.5; });
  }

  // The class name is static and would outlast the test, so it is emptied here. Otherwise a later
  // test could find its tracker in live preview.
  ~TallymeterHost() override { Tallymeter::setLivePreviewContainerClassName(""); }

  std::shared_ptr<rt::Stage> stage = std::make_shared<rt::Stage>();
  std::shared_ptr<rt::DisplayObjectContainer> root1 =
      std::make_shared<rt::DisplayObjectContainer>();
  std::shared_ptr<rt::DisplayObjectContainer> menu =
      std::make_shared<rt::DisplayObjectContainer>();
  std::shared_ptr<rt::DisplayObject> play = std::make_shared<rt::DisplayObject>();
  // Held by shared_ptr so that it can be passed to addChild, and so that a test can drop it while
  // other objects live on.
  std::shared_ptr<Tallymeter> tracker = std::make_shared<Tallymeter>();
};

// The casts prove that the concrete module classes are installed without any setModule call. The
// rest reaches the media module by four routes: an override, a variable table, a binding and a
// bridge request.
TEST_F(TallymeterHost, ADefaultTrackerOwnsRealModules) {
  auto* media = dynamic_cast<Tallymeter_Module_Media*>(s.module("Media"));
  ASSERT_NE(media, nullptr);
  EXPECT_NE(dynamic_cast<Tallymeter_Module_ClickMap*>(s.module("ClickMap")), nullptr);

  // The key is split at the dot: "Media" picks the module and trackVars is the variable set on it.
  Value overrides = table({{"Media.trackVars", "prop3"}});
  s.variableOverridesApply(overrides);
  EXPECT_EQ(media->get("trackVars"), Value("prop3"));
  s.set("moduleMediaVariables", table({{"trackEvents", "event9"}}));
  EXPECT_EQ(media->get("trackEvents"), Value("event9"));
  EXPECT_EQ(s.getBoundValue("{s.Media.trackVars}"), Value("prop3"));

  s.set("_svc_Media_dot_open_call", 1);
  s.set("_svc_Media_dot_open_param_0", "clip");
  s.set("_svc_Media_dot_open_param_1", 30);
  s.set("_svc_Media_dot_open_param_2", "player");
  // The bridge request runs after 1000 ms. One open media item then shows that the three
  // parameters reached the real open method.
  rt.loop().advance(1000);
  EXPECT_EQ(media->mediaCount(), 1u);
}

TEST_F(TallymeterHost, AddedToTheTreeTheTrackerTakesTheRootAsItsMovie) {
  // Set before the tracker is added, so that the movie assignment made during attachment applies
  // the variables it collects.
  tracker->set("useExternalVariables", true);
  root1->addChild(tracker);
  EXPECT_FALSE(tracker->visible());
  EXPECT_EQ(tracker->movieObject(), root1.get());
  EXPECT_TRUE(tracker->get("movie").isNull());  // a reference, not a copy
  EXPECT_TRUE(tracker->hasMovie());
  EXPECT_EQ(tracker->get("ssl"), Value(true));
  // The root has no address of its own here. The value comes from the loading information of the
  // stage above it.
  EXPECT_EQ(tracker->getMovieURL(), stage->loaderInfo()->url());
  EXPECT_EQ(tracker->get("pageName"), Value("From URL"));
  EXPECT_EQ(tracker->get("prop1"), Value("start"));  // start parameters stay as they are
  EXPECT_TRUE(tracker->get("prop2").isNull());       // a number is ignored

  // The movie is read where it is: later changes show in bindings.
  root1->setMember("title", "first");
  EXPECT_EQ(tracker->getBoundValue("{title}"), Value("first"));
  root1->setMember("title", "second");
  internal::expectBindings(
      *tracker, {
                    {"{title}", "second"},
                    {"{root.title}", "second"},
                    {"{root.menu.play.name}", "play"},
                    {"{root.loaderInfo.url}", Value(stage->loaderInfo()->url())},
                    {"{root.loaderInfo.parameters.s_prop1}", "start"},
                    {"{menu.name}", "menu"},
                    {"{root.s.pageName}", "From URL"},  // the tracker hangs below the root
                    {"{root.nothing.here}", Value()},
                    {"{root.menu}", "[object DisplayObjectContainer]"},
                    // A callable at the end is returned, not called: its text form.
                    {"{s.track}", "function Function() {}"},
                });
  EXPECT_TRUE(sent().empty());  // "{s.track}" did not call
}

// The tracker refers to its movie without owning it. Once the last owner lets go, the tracker
// behaves as if no movie had been set: no object, an empty address and null bindings, while
// tracking still works.
TEST_F(TallymeterHost, AMovieThatGoesIsNoMovie) {
  auto root = std::make_shared<rt::DisplayObjectContainer>();
  root->setMember("_url", "http://legacy.example.test/");
  tracker->setMovie(root.get());
  EXPECT_TRUE(tracker->hasMovie());
  root.reset();
  EXPECT_EQ(tracker->movieObject(), nullptr);
  EXPECT_FALSE(tracker->hasMovie());
  EXPECT_EQ(tracker->getMovieURL(), "");
  EXPECT_TRUE(tracker->getBoundValue("{root.x}").isNull());
  tracker->track();
  EXPECT_EQ(sent().size(), 1u);
}

// The automatic call needs both an account and a movie, in whichever order they arrive. Here the
// movie comes first and the account releases the call. It is made once in the tracker's life, even
// if the switch is set again or the tracker moves.
TEST_F(TallymeterHost, TrackOnLoadSendsOnceWhenAccountAndMovieAreSet) {
  // Takes away the account set by the fixture, so that one of the two conditions is open at the
  // start.
  tracker->set("account", nullptr);
  tracker->set("trackOnLoad", true);
  rt.loop().advance(500);
  root1->addChild(tracker);
  rt.loop().advance(500);
  EXPECT_TRUE(sent().empty());  // no account yet
  tracker->set("account", "my_site");
  rt.loop().advance(100);
  ASSERT_EQ(sent().size(), 1u);
  menu->addChild(tracker);  // re-attaching repeats the attachment, not the call
  tracker->set("trackOnLoad", true);
  rt.loop().advance(1000);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(tracker->movieObject(), root1.get());
}

TEST_F(TallymeterHost, UnderTheLivePreviewContainerNothingIsEverSent) {
  // The name is taken from the type itself, because it has to equal what qualifiedClassName
  // returns for the container, and the class sits in an unnamed namespace.
  Tallymeter::setLivePreviewContainerClassName(
      rt::qualifiedClassNameOf(typeid(PreviewContainer)));
  auto preview = std::make_shared<PreviewContainer>();
  root1->addChild(preview);
  tracker->set("trackOnLoad", true);
  // A request held back by the start-up delay when the tracker enters live preview stays.
  tracker->set("delayTracking", 500);
  // Made before live preview begins and due after it, so this request shows that the flag also
  // counts when a delayed request is released, not just when track is called.
  tracker->track();
  preview->addChild(tracker);
  EXPECT_TRUE(tracker->livePreview());
  EXPECT_TRUE(tracker->visible());
  // Attachment stopped at the live preview match, before a movie could be taken.
  EXPECT_EQ(tracker->movieObject(), nullptr);

  tracker->setMovie(root1.get());  // a movie set by hand changes nothing of the flag
  // The stage address is https and would give ssl true in an ordinary attachment. In live preview
  // it stays false.
  EXPECT_EQ(tracker->get("ssl"), Value(false));
  tracker->track();
  tracker->trackLink(Value("http://x.example/"), "o", "link");
  tracker->trackLight("profile");
  // The module can cause requests of its own, so it is driven as well as the tracker's direct
  // calls and the bridge.
  tracker->module("Media")->callMethod("open", {"clip", 10, "player"});
  tracker->module("Media")->callMethod("play", {"clip", 0});
  tracker->set("_svc_track_call", 1);
  root1->addChild(tracker);  // never left
  // Long enough for the 500 ms start-up delay and for several bridge ticks of 1000 ms, so a
  // request merely held back would have gone out by now.
  rt.loop().advance(5000);
  EXPECT_TRUE(tracker->livePreview());
  EXPECT_TRUE(sent().empty());
}

// The same container as in the test before, but with the class name left empty. The comparison is
// then skipped and attachment goes its ordinary way, up to the root of the tree.
TEST_F(TallymeterHost, WithoutALivePreviewSettingNoContainerIsOne) {
  auto preview = std::make_shared<PreviewContainer>();
  root1->addChild(preview);
  preview->addChild(tracker);
  EXPECT_FALSE(tracker->livePreview());
  EXPECT_EQ(tracker->movieObject(), root1.get());
}

TEST_F(TallymeterHost, SetInterfaceWithTablesAndObjects) {
  const Value movie = table({{"loaderInfo", table({{"url", "http://table.example/"}})}});
  struct Case {
    const char* label;
    Value host;
    Value expected;
  };
  const Case cases[] = {
      {"root", table({{"root", movie}, {"_root", table({{"x", 1}})}}), movie},
      {"legacy root", table({{"root", 0}, {"_root", movie}}), movie},
      {"itself", movie, movie},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Emptied for each case, so that a movie left over from the case before cannot satisfy the
    // checks. The three cases expect the same movie.
    s.set("movie", nullptr);
    s.setInterface(c.host);
    EXPECT_EQ(s.get("movie"), c.expected);
    EXPECT_EQ(s.getMovieURL(), "http://table.example/");
  }
  s.setInterface(Value());
  s.setInterface(std::shared_ptr<rt::DisplayObject>());
  EXPECT_EQ(s.get("movie"), movie);  // an absent host changes nothing

  s.setInterface(play);  // in a tree: its root
  EXPECT_EQ(s.movieObject(), root1.get());
  auto loose = std::make_shared<rt::DisplayObject>();
  s.setInterface(loose);  // no tree: itself
  EXPECT_EQ(s.movieObject(), loose.get());
}

// Covers the three outcomes for a player: wait for "complete" when no stage is offered, take the
// stage at once when there is one, and use the player itself when it has no modules.
TEST_F(TallymeterHost, SetInterfaceWithAnEmbeddedPlayer) {
  using standins::EmbeddedPlayer;
  using standins::EmbeddedPlayerModule;
  auto playerStage = std::make_shared<rt::Stage>();
  auto experience = std::make_shared<EmbeddedPlayerModule>();
  auto player = std::make_shared<EmbeddedPlayer>(EmbeddedPlayer::Interface::Modules);
  player->setModule("experience", experience);

  // No stage offered yet: attached once the player reports "complete".
  s.setInterface(player);
  s.setInterface(player);  // asked twice, attached once
  EXPECT_FALSE(s.hasMovie());
  experience->setStage(playerStage);
  // The event makes the tracker run setInterface again for the same player. This time the module
  // offers its stage, which becomes the movie.
  static_cast<standins::EmbeddedVideoPlayer&>(*player).notify(EmbeddedPlayer::COMPLETE);
  EXPECT_EQ(s.movieObject(), playerStage.get());

  // A stage offered at once.
  s.setMovie(nullptr);
  // The module still holds its stage from above, so the movie is set within this call and no event
  // is needed.
  s.setInterface(player);
  EXPECT_EQ(s.movieObject(), playerStage.get());

  // A player without modules is itself the movie.
  auto old = std::make_shared<EmbeddedPlayer>(EmbeddedPlayer::Interface::Menu);
  s.setInterface(old);
  EXPECT_EQ(s.movieObject(), old.get());
}

// Tries both orders of destruction. First the tracker goes while the player still has its
// listener, and the event that follows must not reach the dead tracker. Then the player goes while
// a tracker still waits for it.
TEST_F(TallymeterHost, APlayerOrTrackerThatGoesBeforeCompleteIsHarmless) {
  using standins::EmbeddedPlayer;
  auto player = std::make_shared<EmbeddedPlayer>(EmbeddedPlayer::Interface::Modules);
  auto experience = std::make_shared<standins::EmbeddedPlayerModule>();
  player->setModule("experience", experience);
  tracker->setInterface(player);
  tracker.reset();  // the player's listener outlives the tracker
  experience->setStage(std::make_shared<rt::Stage>());
  static_cast<standins::EmbeddedVideoPlayer&>(*player).notify(EmbeddedPlayer::COMPLETE);

  s.setInterface(player);
  s.setInterface(player);
  // A weak pointer watches the player without owning it. It expires at the reset only if neither
  // the tracker nor its listener holds a strong reference.
  std::weak_ptr<EmbeddedPlayer> weak = player;
  player.reset();
  EXPECT_TRUE(weak.expired());  // the tracker does not keep the player alive
}

TEST(TallymeterReflection, ClassesAndClassNamesNeverFail) {
  rt::testing::TestRuntime rt;
  // The registry is shared by the whole process. It is cleared here and again after the lookups,
  // so that entries do not pass from one test to another.
  standins::KilnClasses::clear();
  standins::KilnClasses::registerClass("dw::rt::Stage", standins::KilnClasses::classOf<rt::Stage>());
  std::optional<Tallymeter::ClassRef> found = Tallymeter::getClass("dw::rt::Stage");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->type, std::type_index(typeid(rt::Stage)));
  // The entry brings a factory along with the type, and calling it yields an object.
  EXPECT_NE(found->make(), nullptr);
  EXPECT_FALSE(Tallymeter::getClass("no::such::Class").has_value());
  EXPECT_FALSE(Tallymeter::getClass("").has_value());
  standins::KilnClasses::clear();

  rt::Stage stage;
  Tallymeter s;
  EXPECT_EQ(Tallymeter::getClassName(&stage), "dw::rt::Stage");
  EXPECT_EQ(Tallymeter::getClassName(&s), "dw::measurement::Tallymeter");
  // The cast selects the overload for object pointers, which answers a null pointer with an empty
  // name.
  EXPECT_EQ(Tallymeter::getClassName(static_cast<const rt::EventSender*>(nullptr)), "");
  struct Case {
    Value value;
    const char* expected;
  };
  // Integer and fractional values both give "Number", and a null value gives an empty name.
  const Case cases[] = {{Value(), ""},          {Value(true), "Boolean"},
                        {Value(3), "Number"},   {Value(0.5), "Number"},
                        {Value("t"), "String"}, {Value::array(), "Array"},
                        {Value::object(), "Object"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Tallymeter::getClassName(c.value), c.expected);
  }
}

TEST_F(TallymeterHost, IntervalsCallTheNamedMember) {
  std::vector<Value> seen;
  std::uint64_t own = 0;
  int withArgument = 0;
  s.setCallable("tick", [&](Tallymeter& target, const Value::Array& args) -> Value {
    seen.push_back(args.empty() ? Value("none") : args[0]);
    // The third call with an argument comes at 300 ms. Clearing the interval there destroys
    // nothing that is still running, because clearInterval puts off the release of the timer.
    if (!args.empty() && ++withArgument == 3)
      target.clearInterval(own);  // from inside its own tick
    return Value();
  });
  own = s.setupInterval(s, "tick", 100, "arg");
  const std::uint64_t bare = s.setupInterval(s, "tick", 250);
  EXPECT_NE(own, 0u);
  EXPECT_NE(own, bare);
  // No callable has this name in the target, so no timer is started and the result is 0.
  EXPECT_EQ(s.setupInterval(s, "missing", 100), 0u);
  s.setCallable("tick", nullptr);  // looked up once: the intervals keep it
  rt.loop().advance(500);
  // Traced over 500 ms: "arg" at 100 and 200, "none" at 250, "arg" at 300 where that interval
  // clears itself, and "none" at 500.
  EXPECT_EQ(seen, (std::vector<Value>{"arg", "arg", "none", "arg", "none"}));
  s.clearInterval(bare);
  // An id that was never given out is ignored.
  s.clearInterval(12345);
  rt.loop().advance(1000);
  EXPECT_EQ(seen.size(), 5u);

  // Another tracker as the target: its interval ends with it.
  auto other = std::make_unique<Tallymeter>();
  int otherTicks = 0;
  other->setCallable("tick", [&](Tallymeter&, const Value::Array&) -> Value {
    ++otherTicks;
    return Value();
  });
  // The timer lives in one tracker and the callable in another. When the target is destroyed, the
  // next three periods pass without a call, so the count stays at 1.
  s.setupInterval(*other, "tick", 100);
  rt.loop().advance(100);
  other.reset();
  rt.loop().advance(300);
  EXPECT_EQ(otherTicks, 1);
}

TEST_F(TallymeterHost, ModuleIntervalsStopWhenTheModuleGoes) {
  auto owned = std::make_unique<RecordingModule>();
  RecordingModule* module = owned.get();
  s.setModule("Media", std::move(owned));
  EXPECT_EQ(s.setupInterval(*module, "missing", 100), 0u);
  // Has the method but was not installed with setModule, so the tracker has no say over its
  // lifetime and refuses the interval.
  RecordingModule stranger;
  EXPECT_EQ(s.setupInterval(stranger, "open", 100), 0u);  // not one of this tracker's
  EXPECT_NE(s.setupInterval(*module, "open", 100, "clip"), 0u);
  // Two periods of 100 ms give two calls, each with the single argument "clip".
  rt.loop().advance(200);
  ASSERT_EQ(module->calls.size(), 2u);
  EXPECT_EQ(module->calls[0], (Value::Array{"clip"}));
  // A null module removes the installed one. The interval made for it must end too, since its tick
  // has no life check of its own.
  s.setModule("Media", nullptr);
  rt.loop().advance(500);  // no tick reaches the released module
}

// A module that replaces itself from inside its own method.
class SelfReplacingModule : public RecordingModule {
 public:
  explicit SelfReplacingModule(Tallymeter& s) : m_s(s) {}
  // After setModule this object is no longer the installed module, yet it still writes to its own
  // member and returns a value. That works only because the tracker releases a replaced module
  // later instead of destroying it at once.
  Value callMethod(std::string_view name, const Value::Array& args) override {
    m_s.setModule("Media", std::make_unique<RecordingModule>());
    calls.push_back(args);  // still sound: it goes on a later turn
    return Value(std::string(name));
  }

 private:
  Tallymeter& m_s;
};

TEST_F(TallymeterHost, AModuleMayReplaceItselfInItsOwnCallback) {
  s.setModule("Media", std::make_unique<SelfReplacingModule>(s));
  s.set("_svc_Media_dot_open_call", 1);
  rt.loop().advance(1000);
  // The result is "open", the name this class returns, so the value came from the replaced module
  // and was still stored.
  EXPECT_EQ(s.get("_svc_Media_dot_open_result"), Value("open"));
  // Lets the later loop turn come, in which the replaced module is released.
  rt.loop().runUntilIdle();

  // A replaced click map captures no more clicks.
  root1->addChild(tracker);
  tracker->set("trackClickMap", true);
  // Installed after the tracker was attached, so it has not yet seen an "added" event and does not
  // listen for clicks.
  tracker->setModule("ClickMap", std::make_unique<Tallymeter_Module_ClickMap>(*tracker));
  stage->click(*play);
  EXPECT_TRUE(tracker->get("objectID").isNull());  // the new one listens from the next "added"
  // Adding the tracker again, even to the same parent, repeats the event, and the new module
  // begins to listen.
  root1->addChild(tracker);
  stage->click(*play);
  // The id joins "viewer", as in the file name of the stage address, with the object names from
  // the root down to the clicked object.
  EXPECT_EQ(tracker->get("objectID"), Value("viewer:root1.menu.play"));
}

TEST_F(TallymeterHost, CallablesMayDestroyTheTrackerThatCallsThem) {
  std::unique_ptr<Tallymeter> doomed = std::make_unique<Tallymeter>();
  doomed->set("account", "my_site");
  doomed->set("defaultTrackingServerBase", internal::TEST_DOMAIN);
  // Destroys the tracker that is calling it and then touches no captures, since the tracker's own
  // copy of this lambda may be gone by then.
  auto destroy = [&](Tallymeter&, const Value::Array&) -> Value {
    doomed.reset();
    return Value("gone");
  };
  doomed->setCallable("kill", destroy);
  // Both requests are due in the same tick. Once kill has destroyed the tracker, the rest of the
  // tick must not go on to use it, whichever request is handled first.
  doomed->set("_svc_kill_call", 1);
  doomed->set("_svc_track_call", 1);
  rt.loop().advance(1000);
  EXPECT_EQ(doomed, nullptr);

  doomed = std::make_unique<Tallymeter>();
  doomed->set("account", "my_site");
  doomed->set("defaultTrackingServerBase", internal::TEST_DOMAIN);
  doomed->set("usePlugins", true);
  doomed->setCallable("doPlugins", destroy);
  // The hook runs inside track, after the overrides were applied. With the tracker gone, track has
  // to return without restoring prop1 on it.
  doomed->track(table({{"prop1", "x"}}));
  EXPECT_EQ(doomed, nullptr);
  rt.loop().advance(2000);

  // A binding met while a call builds its query: in a variable, or in a context-data entry.
  const Value bindings[] = {table({{"prop1", "{s.kill.x}"}}),
                            table({{"contextData", table({{"a.b", "{s.kill.x}"}})}})};
  for (const Value& binding : bindings) {
    SCOPED_TRACE(binding.toString());
    doomed = std::make_unique<Tallymeter>();
    doomed->set("account", "my_site");
    doomed->set("defaultTrackingServerBase", internal::TEST_DOMAIN);
    doomed->setCallable("kill", destroy);
    Value overrides = binding;
    // Puts the binding in place before the call. track then has an override of its own, prop2,
    // whose restoring must be skipped when the lookup destroys the tracker.
    doomed->variableOverridesApply(overrides);
    doomed->track(table({{"prop2", "restored after the call"}}));
    EXPECT_EQ(doomed, nullptr);
  }
  doomed = std::make_unique<Tallymeter>();
  doomed->setCallable("kill", destroy);
  doomed->set("prop1", "{s.kill.x}");
  // Without a tracker there is no address to finish, so the result is an empty string.
  EXPECT_EQ(doomed->buildRequestURL(), "");
  EXPECT_EQ(doomed, nullptr);
  // Gives timers that a destroyed tracker might have left behind the time to fire.
  rt.loop().advance(2000);
}

// The thrown value is an int, which a handler for std::exception would miss. Containment therefore
// has to catch every type.
TEST_F(TallymeterHost, WhatACallableThrowsOfAnyKindIsContained) {
  Tallymeter::ConstructionTable init;
  init.callables["initialize"] = [](Tallymeter&, const Value::Array&) -> Value { throw 42; };
  Tallymeter made(std::move(init));  // made all the same
  EXPECT_NE(rt.debugLines().back().find("initialize failed"), std::string::npos);

  // The hook's failure skips neither the request nor the restore of the call's overrides.
  s.set("usePlugins", true);
  s.setCallable("doPlugins", [](Tallymeter&, const Value::Array&) -> Value { throw 42; });
  s.track(table({{"prop1", "for this call"}}));
  ASSERT_EQ(sent().size(), 1u);
  // The override is still in force when the request is built after the failed hook, and the next
  // check shows it undone afterwards.
  EXPECT_TRUE(has(sent()[0], "c1=for%20this%20call"));
  EXPECT_TRUE(s.get("prop1").isNull());
}

TEST(TallymeterConstruction, TheConstructionTableAndInitialize) {
  rt::testing::TestRuntime rt;
  int calls = 0;
  Tallymeter::ConstructionTable init;
  init.values = table({{"account", "from_table"}, {"pageName", "Start"}});
  // Runs during construction, when modules and table values are already in place. It may therefore
  // read the account and set further variables, and it receives no arguments.
  init.callables["initialize"] = [&](Tallymeter& s, const Value::Array& args) -> Value {
    ++calls;
    EXPECT_TRUE(args.empty());
    EXPECT_NE(s.module("Media"), nullptr);  // the modules are there
    EXPECT_EQ(s.get("account"), Value("from_table"));
    s.set("prop1", "initialized");
    return Value();
  };
  Tallymeter s(std::move(init));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.get("pageName"), Value("Start"));
  EXPECT_EQ(s.get("prop1"), Value("initialized"));
  // The callable stays registered after it has run.
  EXPECT_TRUE(s.hasCallable("initialize"));

  Tallymeter::ConstructionTable failing;
  failing.callables["initialize"] = [](Tallymeter&, const Value::Array&) -> Value {
    throw std::runtime_error("init failed");
  };
  Tallymeter contained(std::move(failing));  // contained: the tracker is made all the same
  ASSERT_FALSE(rt.debugLines().empty());
  EXPECT_NE(rt.debugLines().back().find("init failed"), std::string::npos);

  Tallymeter plain;
  EXPECT_FALSE(plain.hasCallable("initialize"));
}

// Bindings find the tracker through the entry "s" in bindable. An override that replaces the table
// would lose that entry, so it is merged into the caller's table, which is changed by the call.
TEST_F(TallymeterHost, BindableHoldsTheTracker) {
  EXPECT_TRUE(Tallymeter::isSet(s.get("bindable"), "s"));
  Value overrides = table({{"bindable", table({{"app", table({{"build", "42"}})}})}});
  s.variableOverridesApply(overrides);
  EXPECT_EQ(*overrides.find("bindable")->find("s"), Value(Tallymeter::SELF));  // merged in
  s.set("pageName", "Home");
  EXPECT_EQ(s.getBoundValue("{app.build}"), Value("42"));
  // The entry is a marker value, so a copy under another name resolves to the same tracker and
  // {alias.pageName} reads its pageName.
  s.bindData("alias", s.get("bindable").find("s") ? *s.get("bindable").find("s") : Value());
  EXPECT_EQ(s.getBoundValue("{alias.pageName}"), Value("Home"));  // a copy still names it
}

TEST_F(TallymeterHost, LegacyGenerationMirrorsToTheHostsMovie) {
  // Chosen before attachment, because the movie assignment reads the address, collects variables
  // and registers the tracker according to the generation.
  tracker->set("zorvaQSVersion", 2);
  root1->setMember("_url", "http://legacy.example.test/app?s_prop3=from%20address");
  // In this generation the movie's own members serve as start parameters, so s_prop4 arrives as
  // prop4.
  root1->setMember("s_prop4", "own member");
  tracker->set("useExternalVariables", true);
  root1->addChild(tracker);
  EXPECT_EQ(root1->memberObject("s_s"), tracker.get());
  EXPECT_EQ(tracker->getMovieURL(), "http://legacy.example.test/app?s_prop3=from%20address");
  EXPECT_EQ(tracker->get("ssl"), Value(false));  // the legacy address, not the stage's
  EXPECT_EQ(tracker->get("prop3"), Value("from address"));
  EXPECT_EQ(tracker->get("prop4"), Value("own member"));  // start parameters: its members
  EXPECT_TRUE(tracker->get("prop1").isNull());            // not the loading information's

  struct Case {
    const char* name;
    Value value;
  };
  const Case cases[] = {{"version", "TLM-test"}, {"charSet", "UTF-8"},   {"pageName", "Legacy"},
                        {"pageURL", "http://p/"}, {"movieID", "viewer"}, {"trackClickMap", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tracker->set(c.name, c.value);
    // Each variable is mirrored as it is set, under its own name with the prefix "s_s_", and keeps
    // its type: trackClickMap arrives as a boolean.
    EXPECT_EQ(root1->member(std::string("s_s_") + c.name), c.value);
  }
  EXPECT_EQ(tracker->getBoundValue("{s_s.pageName}"), Value("Legacy"));  // "s_s" is the tracker
  tracker->setCallable("echo", [](Tallymeter&, const Value::Array&) { return Value("back"); });
  tracker->set("_svc_echo_call", 1);
  rt.loop().advance(1000);
  // Results of bridge calls are mirrored too. The double underscore comes from joining the prefix
  // "s_s_" and the name "_svc_echo_result".
  EXPECT_EQ(root1->member("s_s__svc_echo_result"), Value("back"));

  // The current generation writes nothing to the movie.
  auto other = std::make_shared<rt::DisplayObjectContainer>();
  stage->addChild(other);
  // This tracker was not switched to generation 2. Its assignments and bridge results must leave
  // the new movie without a single member.
  s.setMovie(other.get());
  s.set("pageName", "Current");
  s.set("_svc_echo_call", 1);
  s.setCallable("echo", [](Tallymeter&, const Value::Array&) { return Value("back"); });
  rt.loop().advance(1000);
  EXPECT_TRUE(other->members().empty());
  EXPECT_EQ(other->memberObject("s_s"), nullptr);
}

TEST_F(TallymeterHost, ANamedLinkObjectGetsItsClickMapId) {
  stage->loaderInfo()->setUrl("http://apps.example.test/viewer.app");
  root1->addChild(tracker);
  tracker->set("trackClickMap", true);
  tracker->set("pageName", "Home");
  // The link address is read from the object's href member. pev1 shows it without the part after
  // the question mark.
  play->setMember("href", "http://target.example.test/page?q=1");
  tracker->trackLink(play.get(), "o", "Play");
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "oid=viewer%3Aroot1.menu.play"));
  EXPECT_TRUE(has(sent()[0], "pev1=http%3A//target.example.test/page"));
  EXPECT_TRUE(has(sent()[0], "pev2=Play"));
  EXPECT_EQ(tracker->linkObjectNode(), nullptr);  // cleared by the call

  // The id is built from object names, so a nameless object has none and the parameter is left out
  // rather than sent empty.
  auto unnamed = std::make_shared<rt::DisplayObject>();
  menu->addChild(unnamed);
  tracker->trackLink(unnamed.get(), "o", "Nameless");
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].find("&oid="), std::string::npos);

  tracker->set("objectID", "given");  // a set object id wins
  tracker->trackLink(play.get(), "o", "Play");
  EXPECT_TRUE(has(sent()[2], "oid=given"));
}

TEST_F(TallymeterHost, PageBridgeEdgeCases) {
  // The runtime's bridge is the tracker's by default.
  auto scripted = std::make_shared<rt::testing::ScriptedPageBridge>();
  // Set on the runtime, not on the tracker, which takes it over as long as it has no bridge of its
  // own.
  rt.runtime().setPageBridge(scripted);
  EXPECT_EQ(s.pageBridge(), scripted);
  s.set("movie", table({{"loaderInfo", table({{"url", "http://movie.example/"}})}}));
  EXPECT_EQ(s.getMovieURL(), "http://movie.example/");  // no location: the movie's address

  // Throws from each method the tracker uses for location, referrer and console, as if the page
  // had gone away. None of these failures may stop a call.
  class ThrowingBridge : public FakePageBridge {
   public:
    std::optional<std::string> location() override { throw rt::IoError("page gone"); }
    std::optional<std::string> referrer() override { throw rt::IoError("page gone"); }
    void consoleLog(const std::string&) override { throw rt::IoError("page gone"); }
  };
  s.setPageBridge(std::make_shared<ThrowingBridge>());
  EXPECT_EQ(s.getMovieURL(), "http://movie.example/");
  s.logDebug("still written");
  EXPECT_EQ(rt.debugLines().back(), "still written");
  s.track();
  ASSERT_EQ(sent().size(), 1u);
  // A referrer that cannot be read leaves out its parameter, and the request is sent without it.
  EXPECT_EQ(sent()[0].find("&r="), std::string::npos);

  auto page = std::make_shared<FakePageBridge>();
  page->pageLocation = "";  // empty: not set
  s.setPageBridge(page);
  EXPECT_EQ(s.getMovieURL(), "http://movie.example/");
  // The address is asked from the bridge at each call, so a location that changes later is seen
  // without setting the bridge again.
  page->pageLocation = "https://page.example/";
  EXPECT_EQ(s.getMovieURL(), "https://page.example/");
  // Quotes, a line break and a trailing backslash are characters that would be altered if the text
  // were pasted into a script.
  const std::string line = "line \"one\"\nline two\\";
  s.logDebug(line);
  ASSERT_EQ(page->console.size(), 1u);
  EXPECT_EQ(page->console[0], line);  // crosses as data, unescaped
}

TEST_F(TallymeterHost, WithoutACollectionDomainNothingIsSent) {
  // Removes the default domain set for the fixture. With no server to send to, track writes a
  // message and makes no request.
  s.set("defaultTrackingServerBase", nullptr);
  s.track();
  EXPECT_TRUE(rt.http().requests().empty());
  ASSERT_FALSE(rt.debugLines().empty());
  EXPECT_NE(rt.debugLines().back().find("no collection domain"), std::string::npos);
  s.set("trackingServer", "collect.example.test");  // a server of its own is enough
  s.track();
  EXPECT_EQ(sent().size(), 1u);
}

// An override on one variable makes the call restore the configuration variables as well, and
// restoring converts them. "yes" becomes false, "TRUE" becomes true whatever its case, "0ms"
// becomes the number 0 and 1 becomes true.
TEST_F(TallymeterHost, RestoringAppliesTheConfigurationConversions) {
  // Values stored as they came are restored as an override would set them.
  s.set("trackDownloadLinks", "yes");
  s.set("trackExternalLinks", "TRUE");
  s.set("delayTracking", "0ms");
  s.set("autoTrack", 1);
  s.track(table({{"prop1", "x"}}));
  EXPECT_EQ(s.get("trackDownloadLinks"), Value(false));
  EXPECT_EQ(s.get("trackExternalLinks"), Value(true));
  EXPECT_EQ(s.get("delayTracking"), Value(0));
  EXPECT_EQ(s.get("autoTrack"), Value(true));
  // prop1 had no value before the call, so restoring leaves it null.
  EXPECT_TRUE(s.get("prop1").isNull());
}

}  // namespace
}  // namespace dw::measurement

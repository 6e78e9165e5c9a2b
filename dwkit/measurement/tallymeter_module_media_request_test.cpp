// The media module through the tracker: reports leave as analytics requests, bindings see the
// media information record, and the tracker hands the module its settings and bridge calls.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dwkit/measurement/testing/tallymeter_test_support.h"
#include "dwkit/measurement/tallymeter_module_media.h"
#include "dwkit/measurement/tallymeter_module_click_map.h"
#include "dwkit/runtime/display/stage.h"
#include "dwkit/runtime/images/loader_info.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/rivulo.h"
#include "dwkit/standins/zrx_playback.h"

namespace dw::measurement {
namespace {

using internal::table;
using rt::Value;
using Media = Tallymeter_Module_Media;

class MediaRequests : public internal::TallymeterFixture {
 protected:
  MediaRequests() {
    auto owned = std::make_unique<Media>(s);
    media = owned.get();
    s.setModule("Media", std::move(owned));
  }

  Media* media = nullptr;
};

TEST_F(MediaRequests, PageEventReportIsSentFilteredAndRestored) {
  s.set("prop1", "page variable");
  s.set("prop2", "{media.name}");  // resolved against the report's media record at send time
  media->set("trackVars", "prop2");
  media->open("Intro clip", 120.5, "Rivulo");
  media->play("Intro clip", 0);
  ASSERT_EQ(sent().size(), 1u);
  const std::string url = sent()[0];
  EXPECT_TRUE(has(url, "pe=m_s")) << url;
  const std::string ts = std::to_string(rt.loop().nowMs() / 1000);
  EXPECT_TRUE(has(url, "pev3=Intro%20clip--**--120--**--Rivulo--**--0--**--" + ts + "--**--S0L0"))
      << url;
  EXPECT_TRUE(has(url, "c2=Intro%20clip")) << url;
  EXPECT_EQ(url.find("&c1="), std::string::npos) << url;
  // The call's values are gone again.
  EXPECT_TRUE(s.get("pe").isNull());
  EXPECT_TRUE(s.get("linkTrackVars").isNull());
  EXPECT_EQ(s.get("prop2"), Value("{media.name}"));
}

TEST_F(MediaRequests, ContextDataReportSendsNestedMediaKeys) {
  media->set("trackUsingContextData", true);
  media->set("trackVars", "eVar1");
  media->open("clip", 60, "p");
  media->play("clip", 0);
  ASSERT_EQ(sent().size(), 1u);
  const std::string url = sent()[0];
  EXPECT_TRUE(has(url, "pe=m_s")) << url;
  EXPECT_TRUE(has(url, "pev3=video")) << url;
  EXPECT_NE(url.find("&c.&a.&contentType=video&media.&"), std::string::npos) << url;
  EXPECT_TRUE(has(url, "name=clip")) << url;
  EXPECT_TRUE(has(url, "length=60")) << url;
  EXPECT_TRUE(has(url, "view=true")) << url;
  EXPECT_TRUE(s.get("contextData").isObject());
  EXPECT_EQ(s.get("contextData").asObject().size(), 0u);
}

TEST_F(MediaRequests, MappedContextDataTravelsInVariablesAndEvents) {
  media->set("trackUsingContextData", true);
  media->set("trackVars", "eVar1");
  media->set("trackEvents", "event9");
  media->set("contextDataMapping", table({{"a.media.name", "eVar2"}, {"a.media.view", "event1"}}));
  media->open("clip", 60, "p");
  media->play("clip", 0);
  ASSERT_EQ(sent().size(), 1u);
  const std::string url = sent()[0];
  EXPECT_TRUE(has(url, "v2=clip")) << url;
  EXPECT_EQ(url.find("contentType"), std::string::npos) << url;
}

TEST_F(MediaRequests, TrackerHandsTheModuleItsSettings) {
  s.set("moduleMediaVariables", table({{"trackSeconds", "15s"}, {"autoTrack", "TRUE"}}));
  EXPECT_EQ(media->get("trackSeconds"), Value(15));
  EXPECT_EQ(media->get("autoTrack"), Value(true));
  EXPECT_TRUE(media->autoTrackTimerRunning());

  Value overrides = table({{"Media.trackVars", "prop5"}});
  s.variableOverridesApply(overrides);
  EXPECT_EQ(media->get("trackVars"), Value("prop5"));
}

TEST_F(MediaRequests, CallBridgeOpensAndPlaysMedia) {
  s.set("_svc_Media_dot_open_call", 1);
  s.set("_svc_Media_dot_open_param_0", "bridged");
  s.set("_svc_Media_dot_open_param_1", 30);
  s.set("_svc_Media_dot_open_param_2", "host player");
  rt.loop().advance(1000);
  ASSERT_NE(media->mediaRecord("bridged"), nullptr);
  EXPECT_EQ(media->mediaRecord("bridged")->length, 30);
  EXPECT_EQ(media->mediaRecord("bridged")->playerName, "host player");
}

TEST_F(MediaRequests, NameSettingBindingReadsTheStreamsPlayerData) {
  media->set("autoTrack", true);
  media->set("autoTrackMediaLengthRequired", false);
  media->set("autoTrackMediaName", "{media.player.metadata.show}");
  auto stream = std::make_shared<standins::Rivulo>();
  stream->setInfo("clips", "a.mp4");
  stream->setMetadata(table({{"show", "From metadata"}}));
  media->attach(stream);
  stream->notifyStatus("Rivulo.Play.Start");
  EXPECT_NE(media->mediaRecord("From metadata"), nullptr);
}

TEST_F(MediaRequests, BindingsCallTheStreamsMetadataAndReachTheStreamItself) {
  media->set("autoTrack", true);
  media->set("autoTrackMediaName", "{media.player.metadata(title)}");
  media->set("autoTrackMediaSegment", "{media.player.metadata(metaData,chapter)}");
  s.set("prop3", "{media.player.player.time}");  // at send time: the stream's playhead
  media->set("trackVars", "prop3");
  auto stream = std::make_shared<standins::Rivulo>();
  stream->setInfo("clips", "a.mp4");
  stream->setMetadata(table({{"title", "The title"}, {"chapter", "Two"}, {"duration", 60}}));
  stream->setTime(7);
  media->attach(stream);
  stream->notifyStatus("Rivulo.Play.Start");
  const MediaRecord* record = media->mediaRecord("The title");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->segment, "Two");
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "c3=7")) << sent()[0];

  // The player data holds the stream weakly: once it is gone, its members read absent.
  Value player = record->playerData;
  stream.reset();
  Value context = table({{"media", table({{"player", player}})}});
  EXPECT_TRUE(s.getBoundValue("{media.player.player.time}", context).isNull());
  EXPECT_EQ(s.getBoundValue("{media.player.metadata(title)}", context), Value(""));
}

// A callback of the module that removes or replaces it: the module is let go at once and dies
// on a later loop turn, and nothing of it runs after its removal.
TEST_F(MediaRequests, ModuleRemovedInsideItsOwnCallbacks) {
  struct Case {
    const char* label;
    bool replace;
    bool fromStream;
  };
  for (const Case c : {Case{"removed by the monitor of an app call", false, false},
                       Case{"replaced by the monitor of a stream notice", true, true}}) {
    SCOPED_TRACE(c.label);
    auto owned = std::make_unique<Media>(s);
    media = owned.get();
    s.setModule("Media", std::move(owned));
    media->set("autoTrack", true);
    media->set("autoTrackMediaLengthRequired", false);
    int calls = 0;
    media->setMonitor([&](Tallymeter& tracker, const Value&) {
      ++calls;
      tracker.setModule("Media", c.replace ? std::make_unique<Media>(tracker) : nullptr);
    });
    auto stream = std::make_shared<standins::Rivulo>();
    stream->setInfo("clips", "a.mp4");
    media->attach(stream);
    const std::size_t before = sent().size();
    if (c.fromStream) {
      stream->notifyStatus("Rivulo.Play.Start");
    } else {
      media->open("clip", 60, "p");
      media->play("clip", 0);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sent().size(), before);  // the event ended with the module's removal
    EXPECT_EQ(s.module("Media") != nullptr, c.replace);
    stream->setTime(5);
    stream->notifyStatus("Rivulo.Play.Start");  // the removed module's listener does nothing
    rt.loop().advance(3000);                    // nor do its timers, before or after release
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sent().size(), before);
    s.setModule("Media", nullptr);
  }
}

// A default tracker as an app would use it: the tracker, a layer with a stand-in component and
// the app's root hang in one display tree; the app sets the account and switches automatic
// tracking on. Nothing else is wired: the modules are the tracker's own and the search starts
// from the tracker's movie.
class MediaInTheTree : public ::testing::Test {
 protected:
  MediaInTheTree() {
    stage->setStageSize(800, 600);
    stage->loaderInfo()->setUrl("https://apps.example.test/media/viewer.bin");
    stage->addChild(root1);
    root1->addChild(layer);
    video->setName("video");
    video->setSource("https://cdn.example.test/intro.mp4");
    video->setTotalTime(40);
    layer->setName("layer");
    layer->addChild(video);
    s->setName("s");
    s->set("defaultTrackingServerBase", internal::TEST_DOMAIN);
    s->setRandomSource([] { return 0.5; });
    s->set("moduleMediaVariables",
           table({{"autoTrack", true}, {"trackMilestones", "25,50,75"}}));
    root1->addChild(s);
    s->set("account", "my_site");
    media = static_cast<Media*>(s->module("Media"));
  }

  std::vector<std::string> sent() {
    std::vector<std::string> urls;
    for (const auto& r : rt.http().requests())
      urls.push_back(r.fullUrl);
    return urls;
  }

  // Plays on for `seconds`, the component's playhead keeping pace with the clock.
  void playFor(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      video->setPlayheadTime(video->playheadTime() + 1);
      rt.loop().advance(1000);
    }
  }

  static bool has(const std::string& url, const std::string& pair) {
    return url.find("&" + pair + "&") != std::string::npos;
  }

  rt::testing::TestRuntime rt;
  std::shared_ptr<rt::Stage> stage = std::make_shared<rt::Stage>();
  std::shared_ptr<rt::DisplayObjectContainer> root1 = [] {
    auto root = std::make_shared<rt::DisplayObjectContainer>();
    root->setName("root1");
    return root;
  }();
  std::shared_ptr<rt::DisplayObjectContainer> layer = std::make_shared<rt::DisplayObjectContainer>();
  std::shared_ptr<standins::ZRXPlayback> video = std::make_shared<standins::ZRXPlayback>();
  std::shared_ptr<Tallymeter> s = std::make_shared<Tallymeter>();
  Media* media = nullptr;
};

TEST_F(MediaInTheTree, DefaultTrackerFindsThePlayerAndReportsItsPlaybackEndToEnd) {
  rt.loop().advance(100);
  EXPECT_TRUE(media->autoTrackDone());
  EXPECT_FALSE(media->autoTrackTimerRunning());  // found: the search stops
  EXPECT_EQ(media->monitorCount(), 1u);
  const std::string ts = std::to_string(rt.loop().nowMs() / 1000);
  const std::string head = "pev3=https%3A//cdn.example.test/intro.mp4--**--40--**--Zorva%20ZRXPlayback--**--";

  video->changeState("playing", 0);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "pe=m_s")) << sent()[0];
  EXPECT_TRUE(has(sent()[0], head + "0--**--" + ts + "--**--S0L0")) << sent()[0];

  playFor(12);  // milestone 25 at 10 s, reported once
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_TRUE(has(sent()[1], "pe=m_o")) << sent()[1];
  EXPECT_NE(sent()[1].find(head + "10--**--" + ts + "--**--L0L10"), std::string::npos) << sent()[1];

  video->changeState("paused", 15);  // a stop after the first report: no milestone, no report
  EXPECT_EQ(sent().size(), 2u);
  video->changeState("playing", 15);
  playFor(6);  // milestone 50 at 20 s
  ASSERT_EQ(sent().size(), 3u);
  video->complete();  // the close carries the time played and the marks since the last report
  ASSERT_EQ(sent().size(), 4u);
  EXPECT_TRUE(has(sent()[3], "pe=m_o")) << sent()[3];
  EXPECT_NE(sent()[3].find(head + "21--**--" + ts + "--**--L20E21"), std::string::npos) << sent()[3];
  EXPECT_EQ(media->mediaCount(), 0u);
  rt.loop().advance(5000);  // closed: the component's monitor finds nothing playing
  EXPECT_EQ(sent().size(), 4u);
}

TEST_F(MediaInTheTree, DefaultTrackerCapturesClicksOnTheTree) {
  s->set("trackClickMap", true);
  s->set("autoTrack", true);  // the tracker's own switch: each click sends a link call
  stage->click(*video);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "oid=viewer%3Aroot1.layer.video")) << sent()[0];
  EXPECT_TRUE(has(sent()[0], "pe=lnk_o")) << sent()[0];
  // The geometry index reads the movie's tree.
  auto* clickMap = static_cast<Tallymeter_Module_ClickMap*>(s->module("ClickMap"));
  EXPECT_EQ(clickMap->getIndex().substr(0, 20), "800,600|root1.layer,");
}

TEST(MediaTrackerGone, TrackerDestroyedInsideAMediaCallbackLeavesNothingBehind) {
  rt::testing::TestRuntime rt;
  auto tracker = std::make_unique<Tallymeter>();
  auto owned = std::make_unique<Media>(*tracker);
  Media* media = owned.get();
  tracker->setModule("Media", std::move(owned));
  media->setMonitor([&](Tallymeter&, const Value&) { tracker.reset(); });
  media->open("clip", 60, "p");
  media->play("clip", 0);
  EXPECT_EQ(tracker, nullptr);
  rt.loop().advance(3000);
}

// Host code the module calls while it searches or resolves (its monitor callable, an outside
// handler, a value resolver) may destroy the tracker, and with it the module, or let the module
// go. Nothing of the module may run after that: no freed memory is touched, and a module let go
// reports nothing more.
TEST(MediaCallbacksEndTheModule, SearchAndResolutionStopWhereTheModuleWent) {
  enum class Hook { Monitor, Handler, NameResolver, OffsetResolver };
  struct Case {
    const char* label;
    Hook hook;
    bool destroy;  // the tracker is destroyed; otherwise the module is removed
  };
  const Case cases[] = {
      {"the monitor destroys the tracker while the search attaches", Hook::Monitor, true},
      {"an outside handler destroys the tracker", Hook::Handler, true},
      {"an outside handler removes the module", Hook::Handler, false},
      {"the name resolver destroys the tracker", Hook::NameResolver, true},
      {"the offset resolver destroys the tracker", Hook::OffsetResolver, true},
      {"the offset resolver removes the module", Hook::OffsetResolver, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rt::testing::TestRuntime rt;
    auto stage = std::make_shared<rt::Stage>();
    auto layer = std::make_shared<rt::DisplayObjectContainer>();
    auto video = std::make_shared<standins::ZRXPlayback>();
    video->setSource("a.mp4");
    video->setTotalTime(60);
    video->changeState("playing", 1);  // already playing: its monitor reports at once
    stage->addChild(layer);
    stage->addChild(video);
    auto tracker = std::make_unique<Tallymeter>();
    tracker->set("defaultTrackingServerBase", internal::TEST_DOMAIN);
    auto* media = static_cast<Media*>(tracker->module("Media"));
    auto end = [&] {
      if (c.destroy)
        tracker.reset();
      else
        tracker->setModule("Media", nullptr);
    };
    int calls = 0;
    switch (c.hook) {
      case Hook::Monitor:
        media->setMonitor([&](Tallymeter&, const Value&) { ++calls, end(); });
        break;
      case Hook::Handler:
        media->addAutoTrackHandler({[&](const std::shared_ptr<rt::DisplayObject>&) {
                                      ++calls, end();
                                      return false;
                                    },
                                    nullptr});
        break;
      case Hook::NameResolver:
      case Hook::OffsetResolver:
        media->setAutoTrackResolver(
            c.hook == Hook::NameResolver ? "getAutoTrackMediaName" : "getAutoTrackMediaOffset",
            [&](const Value::Array&) {
              ++calls, end();
              return Value();
            });
        break;
    }
    media->set("autoTrack", true);
    tracker->set("account", "my_site");
    tracker->setMovie(stage.get());
    rt.loop().advance(100);  // the search: the layer goes to the handler, the video attaches
    EXPECT_EQ(calls, 1);
    rt.loop().advance(5000);  // nothing of the module runs any more
    EXPECT_EQ(calls, 1);
    video->changeState("paused", 3);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(rt.http().requests().empty());
  }
}

// A resolver or a report sink that replaces itself while it runs keeps running to its end.
TEST(MediaCallbacksEndTheModule, CallablesThatReplaceThemselves) {
  rt::testing::TestRuntime rt;
  Tallymeter tracker;
  auto* media = static_cast<Media*>(tracker.module("Media"));
  media->set("autoTrack", true);
  tracker.set("account", "my_site");
  const std::string name(64, 'n');  // on the heap: its use after the replacement shows
  media->setAutoTrackResolver("getAutoTrackMediaName", [media, name](const Value::Array&) {
    media->setAutoTrackResolver("getAutoTrackMediaName", nullptr);
    return Value(name);
  });
  std::vector<std::string> reported;
  const std::string tag(64, 't');
  media->setReportSink([media, tag, &reported](Value&) {
    media->setReportSink(nullptr);
    reported.push_back(tag);
  });
  media->autoEvent("given", 10, "p", Media::EVENT_PLAY, 1, 0, {}, -1, {}, {});
  EXPECT_NE(media->mediaRecord(name), nullptr);
  EXPECT_EQ(reported, std::vector<std::string>{tag});
  media->close(name);
}

// What the app's monitor callable or a resolver throws stays in the module: the event goes on,
// so a close still forgets the media and sends its report.
TEST(MediaCallbacksEndTheModule, ThrowingCallablesLoseNoEvent) {
  rt::testing::TestRuntime rt;
  Tallymeter tracker;
  tracker.set("defaultTrackingServerBase", internal::TEST_DOMAIN);
  tracker.set("account", "my_site");
  auto* media = static_cast<Media*>(tracker.module("Media"));
  media->setMonitor([](Tallymeter&, const Value&) { throw std::runtime_error("monitor"); });
  media->open("clip", 60, "p");
  EXPECT_NO_THROW(media->play("clip", 0));
  EXPECT_NO_THROW(media->close("clip"));
  EXPECT_EQ(media->mediaCount(), 0u);
  EXPECT_EQ(rt.http().requests().size(), 2u);  // the open and the close

  media->set("autoTrack", true);
  media->setAutoTrackResolver("getAutoTrackMediaLength",
                              [](const Value::Array&) -> Value { throw std::runtime_error("x"); });
  EXPECT_NO_THROW(media->autoEvent("auto", 30, "p", Media::EVENT_PLAY, 1, 0, {}, -1, {}, {}));
  ASSERT_NE(media->mediaRecord("auto"), nullptr);  // the length handed in
  EXPECT_EQ(media->mediaRecord("auto")->length, 30);
}

}  // namespace
}  // namespace dw::measurement

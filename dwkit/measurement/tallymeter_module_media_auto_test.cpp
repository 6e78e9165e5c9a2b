#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_module_media.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/display/stage.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/embedded_player.h"
#include "dwkit/standins/rivulo.h"
#include "dwkit/standins/zrx_playback.h"

namespace dw::measurement {
namespace {

using rt::Value;
using Media = Tallymeter_Module_Media;
using standins::EmbeddedPlayer;
using standins::EmbeddedPlayerModule;
using standins::Rivulo;
using standins::RivuloMonitor;
using standins::ZRXPlayback;

// One event as the module's monitor callable got it, cut down to the four fields the tests
// compare.
struct Seen {
  std::string name;
  std::string event;
  double offset;
  double length;
  // Compares the doubles exactly. That suits the times here, which should pass through unchanged,
  // but a NaN would never equal itself, so the non-finite test checks the fields separately.
  bool operator==(const Seen&) const = default;
};

// Lets gtest print a mismatch in readable form, such as `Clip OPEN @1 /60.9`.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.name << " " << s.event << " @" << s.offset << " /" << s.length;
}

// A tracker with a media module whose processed events are recorded through its monitor
// callable and whose reports are kept instead of sent.
class MediaAutoFixture : public ::testing::Test {
 protected:
  MediaAutoFixture() {
    media = std::make_unique<Media>(tracker);
    media->setReportSink([this](Value&) { ++reports; });
    media->setMonitor([this](Tallymeter&, const Value& info) {
      // All four entries must be present in every notice, since the result of each find is used
      // directly.
      seen.push_back({info.find("name")->toString(), info.find("event")->toString(),
                      info.find("offset")->toNumber(), info.find("length")->toNumber()});
    });
  }
  // The factory is static and outlives a test; left set, it would hand one test's monitor to the
  // next.
  ~MediaAutoFixture() override { RivuloMonitor::setFactory(nullptr); }

  // Loop callbacks beyond the tracker's own timers.
  std::size_t pendingOfMedia() { return rt_.loop().pendingCallbackCount() - m_trackerCallbacks; }

  // Meets both conditions of automatic tracking. Setting `autoTrack` also starts the search timer,
  // so one callback is pending afterwards even before a player is attached.
  void enable() {
    tracker.set("account", "acct");
    media->set("autoTrack", true);
  }

  // A component playback; its source serves as the media name in the events.
  static std::shared_ptr<ZRXPlayback> component(std::string source, double length) {
    auto video = std::make_shared<ZRXPlayback>();
    video->setSource(std::move(source));
    video->setTotalTime(length);
    return video;
  }

  // A stream with a playhead but no metadata. Unless a test adds a title, its name is the address
  // and resource joined by a slash.
  static std::shared_ptr<Rivulo> stream(std::string uri, std::string resource, double time) {
    auto s = std::make_shared<Rivulo>();
    s->setInfo(std::move(uri), std::move(resource));
    s->setTime(time);
    return s;
  }

  // Members are destroyed in reverse order, so the module goes before the tracker it refers to,
  // and both go before the runtime with their loop.
  rt::testing::TestRuntime rt_;
  Tallymeter tracker;
  std::unique_ptr<Media> media;
  std::vector<Seen> seen;
  int reports = 0;
  // Must stay below `tracker` to include the tracker's own callbacks. The module is created later,
  // in the constructor's body, so its timers are not part of this baseline.
  std::size_t m_trackerCallbacks = rt_.loop().pendingCallbackCount();
};

// --- the search --------------------------------------------------------------------------------

TEST_F(MediaAutoFixture, AttachBeforeSwitchAndAccountQueuesTheNode) {
  auto first = component("a.mp4", 10);
  auto second = component("b.mp4", 10);
  // False means not attached yet; the node is kept in the queue, and no monitor runs for it.
  EXPECT_FALSE(media->attach(first));
  EXPECT_EQ(media->monitorCount(), 0u);

  // The account alone lets attaching go ahead, because a node is held back only while both
  // settings are missing.
  tracker.set("account", "acct");
  EXPECT_TRUE(media->attach(second));
  EXPECT_EQ(media->monitorCount(), 2u);  // the queued node went first

  // Attaching needs one of the two settings, but the adapters report nothing while `autoTrack` is
  // off.
  media->set("autoTrack", true);
  first->changeState(ZRXPlayback::PLAYING, 1);
  // The first play of unknown media shows up as a single OPEN, not as an OPEN followed by a PLAY.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Seen{"a.mp4", "OPEN", 1, 10}));
}

// Walks the search through its stages: waiting at 100 ms, looking once a second, and stopping for
// good after the first success.
TEST_F(MediaAutoFixture, SearchWaitsForAccountAndMovieThenRepeatsEverySecond) {
  auto stage = std::make_shared<rt::Stage>();
  media->set("autoTrack", true);
  EXPECT_TRUE(media->autoTrackTimerRunning());
  EXPECT_EQ(media->autoTrackTimerPeriod(), 100);
  // Ten ticks pass with no account; each returns early and leaves the timer running.
  rt_.loop().advance(1000);
  EXPECT_EQ(media->monitorCount(), 0u);

  tracker.set("account", "acct");
  tracker.setMovie(stage.get());
  // A single tick now finds account and movie, searches an empty stage and replaces the 100 ms
  // timer with the slower one.
  rt_.loop().advance(100);
  // Nothing to find yet: the search goes on once a second.
  EXPECT_FALSE(media->autoTrackDone());
  EXPECT_EQ(media->autoTrackTimerPeriod(), 1000);

  auto layer = std::make_shared<rt::DisplayObjectContainer>();
  auto video = component("a.mp4", 10);
  // The player sits one level below the stage's child, so it is found only if the search goes down
  // into containers.
  layer->addChild(video);
  stage->addChild(layer);
  rt_.loop().advance(1000);
  EXPECT_TRUE(media->autoTrackDone());
  EXPECT_FALSE(media->autoTrackTimerRunning());
  EXPECT_EQ(media->monitorCount(), 1u);

  // A player added after the first attachment is found only by hand.
  stage->addChild(component("b.mp4", 10));
  // Five of the slower periods go by: had the timer been started again after the success, the
  // second player would have been attached.
  rt_.loop().advance(5000);
  EXPECT_EQ(media->monitorCount(), 1u);
}

TEST_F(MediaAutoFixture, RestartingTheSearchKeepsOneTimer) {
  media->set("autoTrack", true);
  // Each restart has to stop the timer before it; otherwise three callbacks would be pending after
  // the two calls.
  media->refreshAutoTrack();
  media->refreshAutoTrack();
  EXPECT_EQ(pendingOfMedia(), 1u);
  media->set("autoTrack", false);
  EXPECT_EQ(pendingOfMedia(), 1u);  // a pending timer still makes its step
}

TEST_F(MediaAutoFixture, StreamSearchAttachesListedAndCreatedStreams) {
  auto monitor = std::make_shared<RivuloMonitor>();
  monitor->add(stream("rtmp://h/clips", "a.mp4", 0));
  // The lambda shares ownership of the one monitor, so the module and the test talk to the same
  // object.
  RivuloMonitor::setFactory([monitor] { return monitor; });
  media->set("autoTrackRivulos", true);
  enable();
  rt_.loop().advance(100);
  // Once the module listens to the monitor it no longer polls.
  EXPECT_FALSE(media->autoTrackTimerRunning());
  EXPECT_EQ(media->monitorCount(), 1u);
  // The stream's notice attaches it during this call; the loop is not advanced.
  monitor->add(stream("rtmp://h/clips", "b.mp4", 0));
  EXPECT_EQ(media->monitorCount(), 2u);
}

// No factory is set here, so no stream monitor can be created, and the same tick falls through to
// the movie.
TEST_F(MediaAutoFixture, WithoutStreamMonitorTheDisplayTreeIsSearched) {
  media->set("autoTrackRivulos", true);
  auto stage = std::make_shared<rt::Stage>();
  stage->addChild(component("a.mp4", 10));
  tracker.setMovie(stage.get());
  enable();
  rt_.loop().advance(100);
  EXPECT_TRUE(media->autoTrackDone());
}

TEST_F(MediaAutoFixture, NodeMonitorsRunAtOnceThenEverySecondOncePerNode) {
  enable();
  auto node = std::make_shared<rt::DisplayObjectContainer>();
  int runs = 0;
  media->startMonitor({node, [&] { ++runs; }, {}});
  // If this record were accepted, its immediate run would bring the count to 101 instead of 1.
  media->startMonitor({node, [&] { runs += 100; }, {}});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(media->monitorCount(), 1u);
  // One run at the start and three ticks make 4.
  rt_.loop().advance(3000);
  EXPECT_EQ(runs, 4);

  node.reset();  // a monitor of a node that is gone is dropped at its next run
  rt_.loop().advance(1000);
  EXPECT_EQ(media->monitorCount(), 0u);
  // The tick that finds the node gone drops the slot without calling the monitor.
  EXPECT_EQ(runs, 4);
}

TEST_F(MediaAutoFixture, OutsideHandlersComeAfterTheBuiltInAdapters) {
  enable();
  // A handler with no function is turned away when it is added, so attaching never meets an empty
  // one.
  EXPECT_FALSE(media->addAutoTrackHandler({}));
  std::vector<const rt::DisplayObject*> offered;
  Media::AutoTrackHandler handler;
  // Notes every node it is offered but takes just the one named "custom", which shows both the
  // order of the offers and who was asked.
  handler.attach = [&](const std::shared_ptr<rt::DisplayObject>& node) {
    offered.push_back(node.get());
    return node->name() == "custom";
  };
  EXPECT_TRUE(media->addAutoTrackHandler(handler));

  auto root = std::make_shared<rt::DisplayObjectContainer>();
  auto custom = std::make_shared<rt::DisplayObjectContainer>();
  custom->setName("custom");
  root->addChild(custom);
  root->addChild(component("a.mp4", 10));
  // The handler refuses the root, so its children are tried: the handler takes one and an adapter
  // the other.
  EXPECT_TRUE(media->attach(root));
  // The root and the custom node reach the handler; the component is taken before it.
  EXPECT_EQ(offered, (std::vector<const rt::DisplayObject*>{root.get(), custom.get()}));
}

// --- automatic events ------------------------------------------------------------------------

TEST_F(MediaAutoFixture, LengthRequirementDecidesOverMediaWithoutLength) {
  enable();
  auto video = component("a.mp4", 0);
  media->attach(video);
  video->changeState(ZRXPlayback::PLAYING, 0);
  // The length requirement was never set by this test, so it is on by default, and a length of 0
  // does not meet it.
  EXPECT_EQ(media->mediaCount(), 0u);

  media->set("autoTrackMediaLengthRequired", false);
  // A pause of unknown media opens nothing even with the requirement off; the PLAYING after it
  // opens the record.
  video->changeState("paused", 1);
  video->changeState(ZRXPlayback::PLAYING, 1);
  ASSERT_NE(media->mediaRecord("a.mp4"), nullptr);
  // The 0 from the player is stored as -1, the mark for an unknown length.
  EXPECT_EQ(media->mediaRecord("a.mp4")->length, -1);
}

TEST_F(MediaAutoFixture, OnlyPlayAndMonitorEventsOpenARecord) {
  enable();
  // None of these codes may open a record, so a late stop or close cannot bring media back.
  for (int code : {Media::EVENT_STOP, Media::EVENT_CLOSE, Media::EVENT_TRACK}) {
    SCOPED_TRACE(code);
    media->autoEvent("clip", 10, "p", code, 1, 0, {}, -1, {}, {});
    EXPECT_EQ(media->mediaCount(), 0u);
  }
  media->autoEvent("clip", 10, "p", Media::EVENT_MONITOR, 1, 0, {}, -1, {}, {});
  ASSERT_NE(media->mediaRecord("clip"), nullptr);
  EXPECT_EQ(media->mediaRecord("clip")->lastEventType, 1);
  media->autoEvent("", 10, "p", Media::EVENT_PLAY, 1, 0, {}, -1, {}, {});
  media->autoEvent("other", 10, "", Media::EVENT_PLAY, 1, 0, {}, -1, {}, {});
  // Both calls were dropped for lack of a name or a player name, although a play event could open
  // a record.
  EXPECT_EQ(media->mediaCount(), 1u);
}

// Shows the order of precedence: a resolver's usable answer, then the setting, then the value
// handed in.
TEST_F(MediaAutoFixture, ResolversThenSettingsThenGivenValues) {
  enable();
  media->setAutoTrackResolver("getAutoTrackMediaName",
                              [](const Value::Array&) { return Value(""); });
  media->set("autoTrackMediaName", "Configured");
  int offsetCalls = 0;
  media->setAutoTrackResolver("getAutoTrackMediaOffset", [&](const Value::Array& args) {
    ++offsetCalls;
    EXPECT_EQ(args.at(0), Value("Configured"));  // the name is already resolved
    // 0 is not above 0, so it counts as no answer and the search for an offset goes on.
    return Value(0);
  });
  media->autoEvent("given", 10, "p", Media::EVENT_PLAY, 4, 0, {}, -1, {}, {});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Seen{"Configured", "OPEN", 4, 10}));  // the offset handed in

  media->set("autoTrackMediaOffset", 7);
  media->autoEvent("given", 10, "p", Media::EVENT_STOP, 4, 0, {}, -1, {}, {});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].offset, 7);  // the setting beats the offset handed in
  // The resolver is asked once for each event, even when the setting decides in the end.
  EXPECT_EQ(offsetCalls, 2);
  // Resolver names are checked when they are set, so a misspelt one fails at once instead of never
  // being called.
  EXPECT_THROW(media->setAutoTrackResolver("getSomething", {}), rt::InvalidArgumentError);
}

// --- adapters --------------------------------------------------------------------------------

TEST_F(MediaAutoFixture, EmbeddedPlayerOfNewerInterfaceNeedsAReadyExperience) {
  enable();
  auto node = std::make_shared<EmbeddedPlayer>(EmbeddedPlayer::Interface::Modules);
  auto experience = std::make_shared<EmbeddedPlayerModule>();
  auto videoPlayer = std::make_shared<EmbeddedPlayerModule>();
  node->setModule("experience", experience);
  node->setModule("videoPlayer", videoPlayer);
  auto inner = component("inner.mp4", 10);
  // A player inside the player tells the two cases apart: it is reached only when the outer node
  // is not taken.
  node->addChild(inner);

  // Not ready: the node is not taken, but its children are searched.
  EXPECT_TRUE(media->attach(node));
  // This one monitor belongs to the inner component, although the outer node was handed in.
  EXPECT_EQ(media->monitorCount(), 1u);

  experience->setReady(true);
  EXPECT_TRUE(media->attach(node));
  // The outer node now adds a monitor of its own; the inner one keeps the one it had, making 2.
  EXPECT_EQ(media->monitorCount(), 2u);
  Value video = Value::object();
  video.set("id", 42);
  // The player gives its length in milliseconds: 90000 appears as 90 seconds in the events.
  video.set("length", 90000);
  videoPlayer->setCurrentVideo(video);
  videoPlayer->setPlaying(true);
  videoPlayer->notify("videoStart", 3);
  videoPlayer->setPlaying(false);
  // The stop carries no position, so the 5 in its event is read from the player itself.
  videoPlayer->setVideoPosition(5);
  videoPlayer->notify("videoStop");
  videoPlayer->notify("videoComplete");
  // The media is already stopped when it completes, so the close adds no second STOP: three
  // notices, three events.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (Seen{"Brightcove 3:42", "OPEN", 3, 90}));
  EXPECT_EQ(seen[1], (Seen{"Brightcove 3:42", "STOP", 5, 90}));
  EXPECT_EQ(seen[2].event, "CLOSE");
  EXPECT_EQ(media->mediaCount(), 0u);
}

TEST_F(MediaAutoFixture, EmbeddedPlayerOfOlderGenerationIsItsOwnPlayer) {
  tracker.set("zorvaQSVersion", 2);
  enable();
  auto node = std::make_shared<EmbeddedPlayer>(EmbeddedPlayer::Interface::Menu);
  Value video = Value::object();
  video.set("id", "x");
  // Milliseconds again, so the events show a length of 20.
  video.set("length", 20000);
  node->setCurrentVideo(video);
  EXPECT_TRUE(media->attach(node));
  node->setPlaying(true);
  node->notify("play", 0);
  rt_.loop().advance(2000);  // the node monitor sends a monitor event each second
  node->notify("pause");
  // The number of monitor events between is left open; just the first and last are fixed.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), (Seen{"Brightcove 2:x", "OPEN", 0, 20}));
  EXPECT_EQ(seen.back().event, "STOP");
}

TEST_F(MediaAutoFixture, ComponentStatesMapOntoEvents) {
  enable();
  auto video = component("https://cdn/intro.mp4", 100);
  media->attach(video);
  video->changeState(ZRXPlayback::PLAYING, 2);
  video->changeState("paused", 12.5);
  // Loading gives no event, which is why four state changes leave three entries.
  video->changeState("loading", 13);
  video->changeState(ZRXPlayback::PLAYING, 13);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], (Seen{"https://cdn/intro.mp4", "STOP", 12.5, 100}));
  // The record exists since the first play, so this one is reported as PLAY and not as OPEN.
  EXPECT_EQ(seen[2].event, "PLAY");

  media->set("autoTrack", false);  // the adapters fall silent
  video->changeState("paused", 20);
  EXPECT_EQ(seen.size(), 3u);
}

// A length of 60.9 counts as reached at 60.1 but not at 59.9, so a stop slightly short of the full
// length still closes the media.
TEST_F(MediaAutoFixture, StreamPlayStopIsACloseAtTheEnd) {
  struct Case {
    double time;
    const char* event;
  };
  for (const Case c : {Case{60.1, "CLOSE"}, Case{59.9, "STOP"}}) {
    SCOPED_TRACE(c.time);
    seen.clear();
    enable();
    auto s = stream("rtmp://h/clips", "a.mp4", 1);
    Value metadata = Value::object();
    metadata.set("duration", 60.9);
    // A title in the metadata is preferred to the address and resource as the media name.
    metadata.set("title", "Clip");
    s->setMetadata(metadata);
    media->attach(s);
    s->notifyStatus("Rivulo.Play.Start");
    s->setTime(c.time);
    s->notifyStatus("Rivulo.Play.Stop");
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Seen{"Clip", "OPEN", 1, 60.9}));
    EXPECT_EQ(seen.back().event, c.event);
    // Leaves no record of "Clip", so each round begins with an OPEN whatever the order of the
    // cases.
    media->close("Clip");
  }
}

TEST_F(MediaAutoFixture, StreamNameFromAddressAndResourceWhenMetadataLacksIt) {
  enable();
  // Needed because a stream without metadata has no length and would otherwise be ignored.
  media->set("autoTrackMediaLengthRequired", false);
  auto s = stream("clips", "a.mp4", 8);
  media->attach(s);
  s->notifyStatus("Rivulo.Play.Start");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Seen{"clips/a.mp4", "OPEN", 8, -1}));  // no metadata: no length
}

// The same stream as in the test before, with the requirement left on: not even an OPEN comes out.
TEST_F(MediaAutoFixture, StreamWithoutLengthIsIgnoredWhenLengthIsRequired) {
  enable();
  auto s = stream("clips", "a.mp4", 8);
  media->attach(s);
  s->notifyStatus("Rivulo.Play.Start");
  EXPECT_TRUE(seen.empty());
}

TEST_F(MediaAutoFixture, StreamSeekReportsStopThenPlayOnceThePlayheadMoves) {
  enable();
  media->set("autoTrackMediaLengthRequired", false);
  auto s = stream("clips", "a.mp4", 10);
  media->attach(s);
  s->notifyStatus("Rivulo.Play.Start");
  s->notifyStatus("Rivulo.SeekStart.Notify");
  s->notifyStatus("Rivulo.SeekStart.Notify");  // already seeking: nothing
  // The playhead still stands at 10 when the seek is announced as done, so no play can be reported
  // with a true position yet.
  s->notifyStatus("Rivulo.Seek.Notify");
  rt_.loop().advance(50);
  // The OPEN and one STOP at 10; 50 ms of checking with an unmoved playhead adds nothing.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (Seen{"clips/a.mp4", "STOP", 10, -1}));

  s->setTime(25);
  // The waiting check notices the jump to 25 within 10 ms and reports the play from there.
  rt_.loop().advance(10);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], (Seen{"clips/a.mp4", "PLAY", 25, -1}));
}

TEST_F(MediaAutoFixture, StreamAlreadyPlayingWhenAttachedReportsAPlayHalfASecondLater) {
  enable();
  media->set("autoTrackMediaLengthRequired", false);
  auto s = stream("clips", "a.mp4", 3);
  media->attach(s);
  // The stream has sent no status; a playhead moved from 3 to 3.4 is the sign that it is playing.
  s->setTime(3.4);
  rt_.loop().advance(499);
  EXPECT_TRUE(seen.empty());
  // 499 ms and 1 ms together make the half second after which the playhead is looked at again.
  rt_.loop().advance(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Seen{"clips/a.mp4", "OPEN", 3.4, -1}));
  s->setTime(4.4);
  // This completes one second since the attachment, when the node's monitor has its first tick.
  rt_.loop().advance(500);  // the stream's monitor: one monitor event a second while playing
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].event, "MONITOR");
}

// Plays before each state, so that any event seen comes from that state. The upper-case "PLAYING"
// gives none.
TEST_F(MediaAutoFixture, ComponentStatesOtherThanPausedAndCompletion) {
  struct Case {
    const char* state;
    const char* event;  // "" for no event
  };
  const Case cases[] = {{"stopped", "STOP"},   {"buffering", "STOP"}, {"rewinding", "STOP"},
                        {"seeking", "STOP"},   {"loading", ""},       {"disconnected", ""},
                        {"PLAYING", ""}};
  enable();
  auto video = component("https://cdn/intro.mp4", 100);
  media->attach(video);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    video->changeState(ZRXPlayback::PLAYING, 2);
    // Drops the OPEN or PLAY of the line above, leaving the list to the state under test.
    seen.clear();
    video->changeState(c.state, 7);
    if (*c.event) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0], (Seen{"https://cdn/intro.mp4", c.event, 7, 100}));
    } else {
      EXPECT_TRUE(seen.empty());
      // The state gave no event, so the media still counts as playing; stopping it puts the next
      // round on the same footing.
      video->changeState("stopped", 7);
    }
  }
  video->changeState(ZRXPlayback::PLAYING, 8);
  // The completion notice takes no time argument, so the playhead is set beforehand.
  video->setPlayheadTime(9);
  video->complete();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().event, "CLOSE");
  EXPECT_EQ(media->mediaCount(), 0u);
}

TEST_F(MediaAutoFixture, StreamStatusCodesMapOntoEvents) {
  // From a playing stream at 10 of 60 seconds: the event each status code gives.
  struct Case {
    const char* code;
    const char* event;  // "" for no event
  };
  const Case cases[] = {
      {"Rivulo.Pause.Notify", "STOP"},  {"Rivulo.Play.Switch", "CLOSE"},
      {"Rivulo.Play.Complete", "CLOSE"}, {"Rivulo.Buffer.Empty", ""},
      {"Rivulo.Play.StreamNotFound", ""}};
  enable();
  auto s = stream("rtmp://h/clips", "a.mp4", 10);
  // With a length of 60 the default length requirement is met and can stay on.
  s->setMetadata(Value::Object{{"duration", 60}});
  media->attach(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    s->notifyStatus("Rivulo.Play.Start");
    seen.clear();
    s->notifyStatus(c.code);
    if (*c.event) {
      ASSERT_FALSE(seen.empty());  // a close is preceded by the stop of its close step
      EXPECT_EQ(seen.back().event, c.event);
      // A close that comes before the end, at 10 of 60, keeps the real playhead.
      EXPECT_EQ(seen.back().offset, 10);
    } else {
      EXPECT_TRUE(seen.empty());
    }
    // Unpausing a paused stream plays again.
    if (std::string(c.code) == "Rivulo.Pause.Notify") {
      s->notifyStatus("Rivulo.Unpause.Notify");
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[1].event, "PLAY");
    }
    // Closing makes the next Play.Start open a fresh record, whether or not the status code
    // already did so.
    media->close("rtmp://h/clips/a.mp4");
  }
}

// --- stream seeks --------------------------------------------------------------------------------

class MediaSeekFixture : public MediaAutoFixture {
 protected:
  // The stream member is initialised before this body runs, so it can be attached here. Every seek
  // test therefore starts with media playing at 10 of 100 seconds.
  MediaSeekFixture() {
    enable();
    s->setMetadata(Value::Object{{"duration", 100}});
    media->attach(s);
    // Taken before play and before any seek: when a test finds this count again, no seek check is
    // pending.
    pendingAfterAttach = pendingOfMedia();
    s->notifyStatus("Rivulo.Play.Start");
  }

  // A seek whose notice comes before the playhead moves.
  void seekWithStalePlayhead() {
    // The playhead is not touched between the two notices, which leaves the module waiting for it
    // to move.
    s->notifyStatus("Rivulo.SeekStart.Notify");
    s->notifyStatus("Rivulo.Seek.Notify");
  }

  // Reduces the recorded entries to their names, for tests that look for an event regardless of
  // its time.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const Seen& e : seen)
      out.push_back(e.event);
    return out;
  }

  std::shared_ptr<Rivulo> s = stream("rtmp://h/clips", "a.mp4", 10);
  const std::string name = "rtmp://h/clips/a.mp4";
  std::size_t pendingAfterAttach = 0;
};

TEST_F(MediaSeekFixture, StaleCheckReportsNothingAfterStopAndClose) {
  seekWithStalePlayhead();
  s->notifyStatus("Rivulo.Play.Stop");
  media->close(name);
  const std::size_t before = seen.size();
  // The move is what a pending check waits for, so a check still alive would report a play here.
  s->setTime(30);
  rt_.loop().advance(100);
  EXPECT_EQ(seen.size(), before);
  EXPECT_EQ(media->mediaCount(), 0u);

  // The app's close alone ends the check as well.
  s->notifyStatus("Rivulo.Play.Start");
  seekWithStalePlayhead();
  // No stop notice comes this time, so the close by itself has to end the check.
  media->close(name);
  s->setTime(40);
  rt_.loop().advance(100);
  EXPECT_EQ(media->mediaCount(), 0u);
}

TEST_F(MediaSeekFixture, PlayFoundByTheCheckIsMonitoredAgain) {
  // A percentage: half of the 100 seconds is crossed at 50, while the playhead goes from 40 to 60.
  media->set("trackMilestones", "50");
  seekWithStalePlayhead();
  s->setTime(40);
  rt_.loop().advance(10);
  ASSERT_EQ(seen.back(), (Seen{name, "PLAY", 40, 100}));
  // 20 seconds of play past the half: time played grows and milestone 50 is reported.
  for (int second = 1; second <= 20; ++second) {
    // Playhead and loop advance by one second together, as in real play, so the time counts as
    // played and not as a jump.
    s->setTime(40 + second);
    rt_.loop().advance(1000);
  }
  const MediaRecord* record = media->mediaRecord(name);
  ASSERT_NE(record, nullptr);
  // Twenty seconds are played; the bound leaves one second of slack.
  EXPECT_GE(record->timePlayed, 19);
  const std::vector<std::string> all = events();
  EXPECT_NE(std::find(all.begin(), all.end(), "MILESTONE"), all.end());
}

// A seek that a pause or stop cuts short is over: the next seek reports its stop again, so the
// part it skips is not counted as played.
TEST_F(MediaSeekFixture, SeekCutShortByAPauseLeavesTheNextSeekItsStop) {
  for (const char* cut : {"Rivulo.Pause.Notify", "Rivulo.Play.Stop"}) {
    SCOPED_TRACE(cut);
    // At this point the check is waiting with the playhead at 10, ready to be cut short by the
    // pause or the stop.
    seekWithStalePlayhead();
    s->notifyStatus(cut);
    s->setTime(12);
    s->notifyStatus("Rivulo.Unpause.Notify");
    // Play resumed at 12, so going to 30 is ordinary play, which the loop's second lets the
    // monitor count.
    s->setTime(30);
    rt_.loop().advance(1000);
    seen.clear();
    s->notifyStatus("Rivulo.SeekStart.Notify");
    // If the seek cut short were still taken as running, this start would be ignored and nothing
    // would be recorded.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Seen{name, "STOP", 30, 100}));
    s->setTime(80);
    s->notifyStatus("Rivulo.Seek.Notify");
    rt_.loop().advance(1000);
    const MediaRecord* record = media->mediaRecord(name);
    ASSERT_NE(record, nullptr);
    // Counting the jump from 30 to 80 would put the total at 70 or more.
    EXPECT_LT(record->timePlayed, 25);  // 10 to 30, then 80 to 81: not the 50 seconds skipped
    media->close(name);
    // Puts the stream back to playing at 10, so the second way of cutting the seek starts like the
    // first.
    s->setTime(10);
    s->notifyStatus("Rivulo.Play.Start");
  }
}

TEST_F(MediaSeekFixture, CheckReportsNothingOnceAutomaticTrackingIsOff) {
  seekWithStalePlayhead();
  const std::size_t before = seen.size();
  // Switched off while the check waits: the playhead then moves, but no play may be reported.
  media->set("autoTrack", false);
  s->setTime(30);
  rt_.loop().advance(100);
  EXPECT_EQ(seen.size(), before);
  EXPECT_EQ(pendingOfMedia(), pendingAfterAttach);  // the check ended all the same
}

TEST_F(MediaSeekFixture, NewSeekOrAnotherResourceEndsThePendingCheck) {
  seekWithStalePlayhead();
  seekWithStalePlayhead();  // a second seek: still one check
  s->setTime(20);
  rt_.loop().advance(100);
  const std::vector<std::string> all = events();
  // Two overlapping checks would each have seen the move to 20 and reported a play.
  EXPECT_EQ(std::count(all.begin(), all.end(), "PLAY"), 1);
  EXPECT_EQ(pendingOfMedia(), pendingAfterAttach);  // no seek check is left behind

  // The stream turns to another resource while the check waits: no play of the old media.
  s->notifyStatus("Rivulo.SeekStart.Notify");
  s->notifyStatus("Rivulo.Seek.Notify");
  const std::size_t before = seen.size();
  // The playhead moves as well, but it now belongs to "b.mp4", so reporting it for "a.mp4" would
  // be wrong.
  s->setInfo("rtmp://h/clips", "b.mp4");
  s->setTime(50);
  rt_.loop().advance(100);
  EXPECT_EQ(seen.size(), before);
}

// --- attaching streams -----------------------------------------------------------------------------

TEST_F(MediaAutoFixture, RestartedStreamSearchAttachesEachStreamOnce) {
  auto monitor = std::make_shared<RivuloMonitor>();
  auto s = stream("rtmp://h/clips", "a.mp4", 0);
  s->setMetadata(Value::Object{{"duration", 60}});
  monitor->add(s);
  RivuloMonitor::setFactory([monitor] { return monitor; });
  media->set("autoTrackRivulos", true);
  enable();
  for (int restart = 0; restart < 3; ++restart) {
    // Every restart lists the same stream again, so three rounds try to attach it three times.
    media->refreshAutoTrack();
    rt_.loop().advance(100);
  }
  EXPECT_EQ(media->streamWatchCount(), 1u);
  EXPECT_EQ(media->monitorCount(), 1u);
  s->notifyStatus("Rivulo.Play.Start");
  // Attached three times, the stream must still have one listener, so a single start gives a
  // single OPEN.
  EXPECT_EQ(seen.size(), 1u);
  // A stream announced after the restarts is attached once too.
  monitor->add(stream("rtmp://h/clips", "b.mp4", 0));
  EXPECT_EQ(media->streamWatchCount(), 2u);
}

TEST_F(MediaAutoFixture, StreamWatchIsFreedOnceItsStreamIsGone) {
  enable();
  // The count with just the search timer pending, to compare with after the stream is gone.
  const std::size_t searchOnly = pendingOfMedia();
  auto s = stream("rtmp://h/clips", "a.mp4", 0);
  media->attach(s);
  EXPECT_EQ(media->streamWatchCount(), 1u);
  // This was the owning reference: attaching gives the module no share in the stream.
  s.reset();
  // The node monitor's next tick finds the stream expired and drops both the monitor and the
  // watch.
  rt_.loop().advance(1000);
  EXPECT_EQ(media->streamWatchCount(), 0u);
  EXPECT_EQ(media->monitorCount(), 0u);
  EXPECT_EQ(pendingOfMedia(), searchOnly);  // the watch's timers went with it
}

TEST_F(MediaAutoFixture, SegmentResolversGetTheValuesResolvedBefore) {
  enable();
  // One argument list for each segment resolver, kept so the test can check what each was told.
  std::vector<Value::Array> calls(3);
  media->setAutoTrackResolver("getAutoTrackMediaSegmentNum", [&](const Value::Array& args) {
    calls[0] = args;
    return Value("3 of 5");  // read as a whole number
  });
  media->setAutoTrackResolver("getAutoTrackMediaSegment", [&](const Value::Array& args) {
    calls[1] = args;
    return Value("Chapter {media.player.chapter}");  // not a binding: taken as it is
  });
  media->setAutoTrackResolver("getAutoTrackMediaSegmentLength", [&](const Value::Array& args) {
    calls[2] = args;
    return Value(-5);  // not above 0: the setting, then the value handed in
  });
  // Followed step by step: the resolver's -5 is unusable, this text is taken instead, the binding
  // leads to the player data, and its 12 beats the -1 handed in.
  media->set("autoTrackMediaSegmentLength", "{media.player.segmentLength}");
  Value player = Value::Object{{"segmentLength", 12}};
  media->autoEvent("clip", 60, "p", Media::EVENT_PLAY, 4, 0, {}, -1, player, {});
  const MediaRecord* record = media->mediaRecord("clip");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->segmentNum, Value(3));
  EXPECT_EQ(record->segment, "Chapter {media.player.chapter}");
  EXPECT_EQ(record->segmentLength, Value(12));
  // (name, segmentNum, segment, length, offset, media), (name, segment, segmentNum, ...),
  // (name, segmentLength, segmentNum, segment, length, offset, media).
  ASSERT_EQ(calls[0].size(), 6u);
  // The value to be resolved arrives as it was handed in, while the length and offset at places 3
  // and 4 are already resolved.
  EXPECT_EQ(calls[0][1], Value(0));
  EXPECT_EQ(calls[0][3], Value(60));
  EXPECT_EQ(calls[0][4], Value(4));
  ASSERT_EQ(calls[1].size(), 6u);
  // The segment resolver sees 3, the number made from "3 of 5", not the 0 of the call.
  EXPECT_EQ(calls[1][2], Value(3));
  ASSERT_EQ(calls[2].size(), 7u);
  EXPECT_EQ(calls[2][1], Value(-1));
  EXPECT_EQ(calls[2][3], Value("Chapter {media.player.chapter}"));
  // The last argument is the same context that bindings are read from, with the player data under
  // `player`.
  EXPECT_EQ(*calls[2][6].find("player"), player);
}

TEST_F(MediaAutoFixture, DeadModuleStopsItsTimersAndIgnoresNotices) {
  enable();
  auto s = stream("clips", "a.mp4", 3);
  auto video = component("a.mp4", 10);
  media->attach(s);
  media->attach(video);
  // Destroys the module while its stream and component live on and can still send notices.
  media.reset();
  // Zero, not the search's one callback: the search timer has to end with the module too.
  EXPECT_EQ(pendingOfMedia(), 0u);
  video->changeState(ZRXPlayback::PLAYING, 1);
  s->notifyStatus("Rivulo.Play.Start");
  EXPECT_TRUE(seen.empty());
}

// A module let go stops all it started: its timers, and its listeners on every player, stream
// and the stream monitor (a player that outlives the module keeps nothing of it).
TEST_F(MediaAutoFixture, RetiredModuleLeavesEveryPlayerAndStopsItsTimers) {
  auto monitor = std::make_shared<RivuloMonitor>();
  RivuloMonitor::setFactory([monitor] { return monitor; });
  media->set("autoTrackRivulos", true);
  media->set("autoTrackMediaLengthRequired", false);
  enable();
  rt_.loop().advance(100);  // the stream search: listens to the monitor
  auto s = stream("clips", "a.mp4", 3);
  // Attached through the monitor's notice rather than by hand, so the module's listening is put to
  // use before it is retired.
  monitor->add(s);
  auto video = component("a.mp4", 10);
  auto node = std::make_shared<EmbeddedPlayer>(EmbeddedPlayer::Interface::Menu);
  media->attach(video);
  media->attach(node);
  s->notifyStatus("Rivulo.Play.Start");
  s->notifyStatus("Rivulo.SeekStart.Notify");
  // Together with the play below, this gives the module several kinds of timers to stop at once.
  s->notifyStatus("Rivulo.Seek.Notify");  // a pending seek check
  media->open("clip", 60, "p");
  media->play("clip", 0);  // a playback monitor
  // These checks come first so that the later ones prove a removal; without them, a listener never
  // added would pass as well.
  ASSERT_TRUE(video->hasEventListener(ZRXPlayback::STATE_CHANGE));
  ASSERT_TRUE(node->playerEvents().hasEventListener("videoStart"));
  ASSERT_TRUE(s->hasEventListener(Rivulo::NET_STATUS));
  ASSERT_TRUE(monitor->hasEventListener(standins::RivuloCreatedEvent::RIVULO_CREATED));

  // Unlike destruction, this leaves the object in place, so its counts and the recorder can still
  // be used afterwards.
  media->retire();
  EXPECT_EQ(pendingOfMedia(), 0u);
  EXPECT_FALSE(video->hasEventListener(ZRXPlayback::STATE_CHANGE));
  EXPECT_FALSE(video->hasEventListener(ZRXPlayback::COMPLETE));
  EXPECT_FALSE(node->playerEvents().hasEventListener("videoStart"));
  EXPECT_FALSE(node->playerEvents().hasEventListener("videoComplete"));
  EXPECT_FALSE(s->hasEventListener(Rivulo::NET_STATUS));
  EXPECT_FALSE(monitor->hasEventListener(standins::RivuloCreatedEvent::RIVULO_CREATED));
  const std::size_t before = seen.size();
  s->setTime(9);
  video->changeState(ZRXPlayback::PLAYING, 1);
  // A new stream must not be attached either, now that the monitor has no listener of the module.
  monitor->add(stream("clips", "b.mp4", 0));
  rt_.loop().advance(3000);
  EXPECT_EQ(seen.size(), before);
}

// Positions and lengths come from players and stream files: NaN, infinities and huge values
// must neither reach an undefined conversion nor leave a record with a non-finite playhead.
TEST_F(MediaAutoFixture, NonFiniteAndHugeTimesFromPlayersStaySound) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Every value is used both as time and as length, 49 pairs in all. 1e19 is finite but above the
  // largest 64-bit signed integer, about 9.2e18.
  const double values[] = {nan, inf, -inf, 1e300, -1e300, 1e19, -1};
  enable();
  media->set("autoTrackMediaLengthRequired", false);
  // 1e400 is beyond the range of a double, so a broken milestone sits between two good ones.
  media->set("trackMilestones", "25,1e400,50");
  media->set("trackOffsetMilestones", "10,1e308");
  media->set("segmentByMilestones", true);
  media->set("trackSeconds", 1);
  media->set("trackUsingContextData", true);
  std::size_t i = 0;
  for (double time : values) {
    for (double length : values) {
      SCOPED_TRACE(testing::Message() << "time " << time << " length " << length);
      // A fresh name for each pair keeps records of earlier rounds from affecting this one.
      auto s = stream("clips", "s" + std::to_string(i++) + ".mp4", time);
      Value metadata = Value::object();
      metadata.set("duration", length);
      metadata.set("audiodelay", time);
      s->setMetadata(metadata);
      media->attach(s);
      s->notifyStatus("Rivulo.Play.Start");
      // Doubling moves the finite values and keeps infinities and NaN as they are; 1e300 stays
      // within range.
      s->setTime(time * 2);
      rt_.loop().advance(1000);
      s->notifyStatus("Rivulo.SeekStart.Notify");
      s->notifyStatus("Rivulo.Seek.Notify");
      rt_.loop().advance(20);
      s->notifyStatus("Rivulo.Play.Stop");
      auto video = component("v" + std::to_string(i) + ".mp4", length);
      media->attach(video);
      video->changeState(ZRXPlayback::PLAYING, time);
      rt_.loop().advance(1000);
      video->changeState("paused", time * 3);
      video->complete();
    }
  }
  for (const Seen& e : seen) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(std::isfinite(e.offset)) << e;
    EXPECT_TRUE(std::isfinite(e.length)) << e;
  }
  // Without this, an empty list would let the loop above pass without checking anything.
  EXPECT_FALSE(seen.empty());
}

// Thousands of streams come and go: each is watched once while it lives, and nothing of a
// stream that is gone stays behind.
TEST_F(MediaAutoFixture, ThousandsOfStreamsLeaveNothingBehind) {
  media->set("autoTrackMediaLengthRequired", false);
  enable();
  const std::size_t searchOnly = pendingOfMedia();
  {
    // The vector keeps the streams alive until the block ends; leaving it frees all 3000 at once.
    std::vector<std::shared_ptr<Rivulo>> streams;
    for (int i = 0; i < 3000; ++i) {
      auto s = stream("clips", std::to_string(i) + ".mp4", 1);
      media->attach(s);
      media->attach(s);  // attached once however often it is handed in
      s->notifyStatus("Rivulo.Play.Start");
      s->notifyStatus("Rivulo.Play.Stop");
      streams.push_back(s);
    }
    // 3000 and not 6000, although every stream was handed in twice.
    EXPECT_EQ(media->streamWatchCount(), 3000u);
    EXPECT_EQ(media->monitorCount(), 3000u);
  }
  // One period is enough: every node monitor ticks once, finds its stream gone and frees its slot.
  rt_.loop().advance(1000);
  EXPECT_EQ(media->streamWatchCount(), 0u);
  EXPECT_EQ(media->monitorCount(), 0u);
  EXPECT_EQ(media->mediaCount(), 0u);  // each was closed by its stop at its end
  EXPECT_EQ(pendingOfMedia(), searchOnly);
}

}  // namespace
}  // namespace dw::measurement

/*
 * Drives the tracker's media module through open, play, stop, close, track and autoEvent, and
 * checks both the reports that reach a sink and the record kept for a media name. Position moves
 * in two ways: advancing the test loop lets the playback monitor tick, while stop and autoEvent
 * are handed an offset directly. The sink appends to `reports`, and the tests index that vector,
 * so the number and order of reports are part of what is checked; a first play gives the view
 * report at index 0. Reports come in two forms, a `pev3` text with six fields or, with
 * `trackUsingContextData` set, a table of context data. The records text helpers play no part
 * here.
 */
#include "dwkit/measurement/tallymeter_module_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/measurement/internal/media_values.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::measurement {
namespace {

using rt::Value;
using Media = Tallymeter_Module_Media;

// A tracker with a media module whose reports are collected instead of sent.
class MediaFixture : public ::testing::Test {
 protected:
  // The sink receives a reference that belongs to the module, so it appends a copy to `reports`
  // for the test to read after the call has returned.
  MediaFixture() {
    media = std::make_unique<Media>(tracker);
    media->setReportSink([this](Value& report) { reports.push_back(report); });
  }

  // The loop counts in whole milliseconds, so the cast drops anything finer. Zero is a valid
  // argument and is used for a case where no time is played.
  void advanceSeconds(double seconds) {
    rt_.loop().advance(static_cast<std::int64_t>(seconds * 1000));
  }

  // A missing key and a null value both give "<absent>", which keeps them apart from a key that is
  // present with an empty text. The `linkTrackVars` checks rely on that difference.
  static std::string text(const Value& report, const char* key) {
    const Value* v = report.find(key);
    return v && !v->isNull() ? v->toString() : std::string("<absent>");
  }

  // The sixth field of `pev3`: the marks.
  static std::string marks(const Value& report) {
    // The 6 is the length of the separator, so a text ending in "--**--L0E30" gives "L0E30". This
    // suits the six-field form only, because a context data report carries "video" in `pev3` and
    // has no separator to find.
    std::string pev3 = text(report, "pev3");
    return pev3.substr(pev3.rfind("--**--") + 6);
  }

  // Members are built in this order and destroyed in reverse, so the runtime and the tracker exist
  // before the module that is given the tracker, and both outlive it.
  rt::testing::TestRuntime rt_;
  Tallymeter tracker;
  std::unique_ptr<Media> media;
  std::vector<Value> reports;
};

TEST_F(MediaFixture, OpenNeedsNameAndPlayerAndCleansTheName) {
  media->open("", 10, "p");
  media->open("clip", 10, "");
  EXPECT_EQ(media->mediaCount(), 0u);

  // Line breaks and the field separator are removed from the name, which leaves "abc" as the
  // lookup key. A separator left inside a name would add a field to `pev3` and shift the ones
  // behind it.
  media->open("a\nb\r--**--c", 0, "p");
  const MediaRecord* record = media->mediaRecord("abc");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->length, -1);  // 0 is unset
  EXPECT_EQ(record->lastEventOffset, -1);
  EXPECT_EQ(record->timestamp, rt_.loop().nowMs() / 1000);

  // The setting replaces the given player name, but a player name must still be given.
  media->set("playerName", "Configured");
  media->open("other", 10, "");
  EXPECT_EQ(media->mediaRecord("other"), nullptr);
  media->open("other", 10, "Given");
  ASSERT_NE(media->mediaRecord("other"), nullptr);
  EXPECT_EQ(media->mediaRecord("other")->playerName, "Configured");
}

// A percentage needs a length, so with none the percent stays 0 and neither percent milestones nor
// percent segments take effect. The offset does not depend on the length and still follows the
// clock, from 0 to 30.
TEST_F(MediaFixture, NoLengthMeansNoPercentAtAll) {
  media->set("trackMilestones", "25,50");
  media->set("segmentByMilestones", true);
  media->open("clip", 0, "p");
  media->play("clip", 0);
  advanceSeconds(30);
  const MediaRecord* record = media->mediaRecord("clip");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->percent, 0);
  EXPECT_EQ(record->offset, 30);
  EXPECT_EQ(record->segment, "");
  EXPECT_EQ(reports.size(), 1u);  // only the view
}

TEST_F(MediaFixture, PlayThenStopReportsViewThenSecondsThreshold) {
  media->set("trackSeconds", 20);
  media->set("trackVars", "eVar1");
  media->set("trackEvents", "event1");
  media->open("clip", 100, "p");
  media->play("clip", 0);
  ASSERT_EQ(reports.size(), 1u);
  // The view report carries the configured variable and event filters; the threshold report below
  // carries "None" for both.
  EXPECT_EQ(marks(reports[0]), "S0L0");
  EXPECT_EQ(text(reports[0], "linkTrackVars"), "eVar1");
  EXPECT_EQ(text(reports[0], "linkTrackEvents"), "event1");
  EXPECT_EQ(text(*reports[0].find("bindable")->find("media"), "event"), "OPEN");

  // The loop is not advanced here: the 30 seconds come from the offsets alone, 30 - 0, and exceed
  // the threshold of 20.
  media->stop("clip", 30);
  ASSERT_EQ(reports.size(), 2u);
  const Value& info = *reports[1].find("bindable")->find("media");
  EXPECT_EQ(text(info, "event"), "SECONDS");
  EXPECT_EQ(info.find("timePlayed")->toNumber(), 30);
  EXPECT_EQ(marks(reports[1]), "L0E30");
  EXPECT_EQ(text(reports[1], "linkTrackVars"), "None");
  EXPECT_EQ(text(reports[1], "linkTrackEvents"), "None");
  const MediaRecord* record = media->mediaRecord("clip");
  // The total survives a report, while the time counted since the last report starts again at
  // zero.
  EXPECT_EQ(record->timePlayed, 30);
  EXPECT_EQ(record->timePlayedSinseTrack, 0);
}

TEST_F(MediaFixture, RepeatedPlayAndStopWhileStoppedOnlyMoveTheOffset) {
  media->open("clip", 100, "p");
  media->play("clip", 0);
  // A second play while already playing moves offset and percent to 40 but starts no new stretch.
  // The session text stays empty, since the start mark left with the view report, and the last
  // event stays at 0.
  media->play("clip", 40);
  const MediaRecord* record = media->mediaRecord("clip");
  EXPECT_EQ(record->offset, 40);
  EXPECT_EQ(record->percent, 40);
  EXPECT_EQ(record->session, "");
  EXPECT_EQ(record->lastEventOffset, 0);

  // Played time runs from the last event at 0 and not from the moved offset 40, so this stop adds
  // 10 - 0 = 10. The second stop finds nothing playing and changes the offset only; time and
  // session keep their values.
  media->stop("clip", 10);
  media->stop("clip", 20);
  EXPECT_EQ(record->offset, 20);
  EXPECT_EQ(record->session, "E10");
  EXPECT_EQ(record->timePlayed, 10);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(MediaFixture, CloseOfUnplayedMediaKeepsItAndCloseAfterPlayReportsAndRemoves) {
  media->open("clip", 100, "p");
  // Without a play there is nothing to report, and the record must survive so that the play below
  // can still use it.
  media->close("clip");
  EXPECT_NE(media->mediaRecord("clip"), nullptr);
  EXPECT_TRUE(reports.empty());

  media->play("clip", 0);
  advanceSeconds(5);
  media->close("clip");
  EXPECT_EQ(media->mediaRecord("clip"), nullptr);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(marks(reports[1]), "L0E5");
  EXPECT_EQ(text(reports[1], "pe"), "m_o");
  // The monitor timer went with the record.
  advanceSeconds(5);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(MediaFixture, OpeningAnotherMediaOnTheSamePlayerClosesTheFirst) {
  // The fourth argument identifies the player. One player holds one open media, so opening "two"
  // with the same identity forces the close of "one".
  media->open("one", 100, "p", "player-1");
  media->play("one", 0);
  media->open("two", 100, "p", "player-1");
  EXPECT_EQ(media->mediaRecord("one"), nullptr);
  EXPECT_NE(media->mediaRecord("two"), nullptr);
  EXPECT_EQ(reports.size(), 2u);  // view and close of "one"
}

TEST_F(MediaFixture, MilestonesPassedTogetherReportOnlyTheFirst) {
  media->set("trackMilestones", "25,50,75");
  media->open("clip", 100, "p");
  media->play("clip", 0);
  advanceSeconds(20);
  // The track call moves the last report to 20, which becomes the lower bound for the milestones
  // tested next.
  media->track("clip");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(media->mediaRecord("clip")->lastTrackOffset, 20);

  // Passing the offset in directly jumps playback to 60 without running the loop. Both 25 and 50
  // lie between 20 and 60, yet one report goes out and names 25. It also moves the last report to
  // 60, so 50 can no longer fire.
  media->autoEvent("clip", 100, "p", Media::EVENT_MONITOR, 60, 0, {}, -1, {}, {});
  ASSERT_EQ(reports.size(), 3u);
  const Value& info = *reports[2].find("bindable")->find("media");
  EXPECT_EQ(text(info, "event"), "MILESTONE");
  EXPECT_EQ(info.find("milestone")->toNumber(), 25);
  EXPECT_TRUE(info.find("eventFirstTime")->toBool());

  media->autoEvent("clip", 100, "p", Media::EVENT_MONITOR, 70, 0, {}, -1, {}, {});
  EXPECT_EQ(reports.size(), 3u);  // 50 lies behind the last report
}

TEST_F(MediaFixture, SegmentsFromPercentMilestonesFlushOnChange) {
  media->set("trackMilestones", "25,50,75");
  media->set("segmentByMilestones", true);
  media->open("clip", 100, "p");
  // The milestones 25, 50 and 75 cut the media into four segments counted from 1. Offset 30 of 100
  // is 30 percent and falls into the second, 25 to 50.
  media->play("clip", 30);
  const MediaRecord* record = media->mediaRecord("clip");
  EXPECT_EQ(record->segment, "M:25-50");
  EXPECT_EQ(record->segmentNum, Value(2));
  ASSERT_EQ(reports.size(), 1u);

  // A jump to 80 % reaches milestone 50, but the flush of the old segment reports instead.
  media->autoEvent("clip", 100, "p", Media::EVENT_MONITOR, 80, 0, {}, -1, {}, {});
  EXPECT_EQ(record->segment, "M:75-100");
  EXPECT_EQ(record->segmentNum, Value(4));
  ASSERT_EQ(reports.size(), 2u);
  // The flush describes the segment being left, so it names "M:25-50" although the record already
  // holds "M:75-100".
  const Value& info = *reports[1].find("bindable")->find("media");
  EXPECT_EQ(text(info, "event"), "FLUSH");
  EXPECT_EQ(text(info, "segment"), "M:25-50");
  EXPECT_EQ(text(reports[1], "linkTrackVars"), "None");
}

// Milestones from remote configuration may lie beyond the end: at the end the generated segment
// still differs from the stored one, and the completion's stop, its flush and the flush's own
// completion used to call each other without end.
TEST_F(MediaFixture, SegmentBeyondTheEndClosesOnceAtTheEnd) {
  struct Case {
    const char* label;
    const char* setting;
    const char* milestones;
    const char* flag;
    const char* segment;  // the segment the flush reports
  };
  for (const Case c :
       {Case{"percent", "trackMilestones", "25,50,150", "segmentByMilestones", "M:25-50"},
        Case{"offset", "trackOffsetMilestones", "25,50,500", "segmentByOffsetMilestones",
             "O:25-50"}}) {
    SCOPED_TRACE(c.label);
    reports.clear();
    // A new module for each case keeps the settings and records of the previous one out, and it
    // needs its sink set again. With a length of 100, percent and offset are the same number, so
    // one sequence of calls serves both kinds of milestone.
    media = std::make_unique<Media>(tracker);
    media->setReportSink([this](Value& report) { reports.push_back(report); });
    media->set(c.setting, c.milestones);
    media->set(c.flag, true);
    media->open("clip", 100, "p");
    media->play("clip", 30);
    ASSERT_EQ(reports.size(), 1u);
    // Offset 100 equals the length, so this monitor event completes the media while the stored
    // segment is still the one from 25 to 50.
    media->autoEvent("clip", 100, "p", Media::EVENT_MONITOR, 100, 0, {}, -1, {}, {});
    EXPECT_EQ(media->mediaRecord("clip"), nullptr);
    ASSERT_EQ(reports.size(), 2u);  // one report: the flush of the old segment, as a close
    const Value& info = *reports[1].find("bindable")->find("media");
    EXPECT_EQ(text(info, "segment"), c.segment);
    EXPECT_EQ(text(reports[1], "linkTrackVars"), "None");
  }
}

TEST_F(MediaFixture, SegmentsFromOffsetMilestonesWithoutLength) {
  // Offset milestones work in seconds and need no length. Up to 60 the segment is "O:0-60"; beyond
  // it there is no known end, so the last segment is written with "E" as its upper bound.
  media->set("trackOffsetMilestones", "60");
  media->set("segmentByOffsetMilestones", true);
  media->open("clip", -1, "p");
  media->play("clip", 10);
  const MediaRecord* record = media->mediaRecord("clip");
  EXPECT_EQ(record->segment, "O:0-60");
  EXPECT_EQ(record->segmentNum, Value(1));
  media->stop("clip", 65);
  EXPECT_EQ(record->segment, "O:60-E");
  EXPECT_EQ(record->segmentNum, Value(2));
}

TEST_F(MediaFixture, ReachingTheEndClosesAndReportsOnlyAtAThreshold) {
  media->open("short", 10, "p");
  media->play("short", 0);
  // The monitor reaches the length at 10 seconds and closes the record. No threshold is set, so
  // the view remains the only report.
  advanceSeconds(10);
  EXPECT_EQ(media->mediaRecord("short"), nullptr);
  EXPECT_EQ(reports.size(), 1u);

  media->set("trackSeconds", 5);
  media->open("other", 10, "p");
  media->play("other", 0);
  // Four seconds stay below the threshold of 5. The jump to the end raises the played time to 10,
  // which passes it, so this completion does report.
  advanceSeconds(4);
  EXPECT_EQ(reports.size(), 2u);
  media->autoEvent("other", 10, "p", Media::EVENT_MONITOR, 10, 0, {}, -1, {}, {});
  EXPECT_EQ(media->mediaRecord("other"), nullptr);
  ASSERT_EQ(reports.size(), 3u);  // the completion's stop reached the seconds threshold
  EXPECT_EQ(marks(reports[2]), "L0E10");
}

TEST_F(MediaFixture, ReportKeepsOnlyTheFractionOfTimePlayedSinceTheReport) {
  media->set("trackSeconds", 10);
  media->open("clip", 100, "p");
  media->play("clip", 0);
  // The report accounts for the 12 whole seconds and leaves 0.75 to count towards the next one, so
  // fractions are not lost between reports. The total keeps the full 12.75.
  media->stop("clip", 12.75);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_DOUBLE_EQ(media->mediaRecord("clip")->timePlayedSinseTrack, 0.75);
  EXPECT_DOUBLE_EQ(media->mediaRecord("clip")->timePlayed, 12.75);
}

TEST_F(MediaFixture, TrackReportsEveryCallWithTheFilters) {
  media->set("trackVars", "prop1");
  media->open("clip", 100, "p");
  media->play("clip", 0);
  // An explicit track call needs no threshold and no newly played time, so two calls in a row give
  // two reports. They keep the configured filter instead of "None".
  media->track("clip");
  media->track("clip");
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(text(reports[2], "pe"), "m_i");
  EXPECT_EQ(text(reports[2], "linkTrackVars"), "prop1");
}

TEST_F(MediaFixture, MonitorCallableSeesEveryEventButTrack) {
  std::vector<std::string> seen;
  media->setMonitor([&](Tallymeter& s, const Value& info) {
    EXPECT_EQ(&s, &tracker);
    seen.push_back(info.find("event")->toString());
  });
  media->open("clip", 100, "p");
  media->play("clip", 0);
  media->track("clip");
  // This second gives the second "MONITOR" entry. Closing while playing then yields "STOP" before
  // "CLOSE", and the track call above leaves no entry although it sends a report.
  advanceSeconds(1);
  media->close("clip");
  // The playback monitor runs once at the first play, then every second.
  EXPECT_EQ(seen, (std::vector<std::string>{"OPEN", "MONITOR", "MONITOR", "STOP", "CLOSE"}));
}

TEST_F(MediaFixture, SettingsTableIsConvertedAndCopied) {
  struct Case {
    const char* name;
    Value given;
    Value expected;
  };
  // Flags accept the word true in any case shown here and turn other texts and numbers into false.
  // Numbers are read from the leading digits, so "30s" gives 30, while a boolean gives 0.
  const Case cases[] = {
      {"segmentByMilestones", "TRUE", true},
      {"segmentByMilestones", "yes", false},
      {"segmentByMilestones", 1, false},
      {"trackSeconds", "30s", 30},
      {"trackSeconds", true, 0},
      {"trackMilestones", "10,20", "10,20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.given.toString());
    Value table = Value::object();
    table.set(c.name, c.given);
    media->variableOverridesApply(table);
    // The conversion is written back into the caller's table as well as into the module, so both
    // must show the converted value.
    EXPECT_EQ(*table.find(c.name), c.expected);
    EXPECT_EQ(media->get(c.name), c.expected);
  }
  // A text without leading digits becomes NaN rather than 0. An unknown name is not stored, and an
  // array given for a text setting leaves that setting null.
  Value table = Value::object();
  table.set("trackSeconds", "s30");
  table.set("unknownSetting", "x");
  table.set("trackVars", Value::array());
  media->variableOverridesApply(table);
  EXPECT_TRUE(std::isnan(media->get("trackSeconds").toNumber()));
  EXPECT_TRUE(media->get("unknownSetting").isNull());
  EXPECT_TRUE(media->get("trackVars").isNull());
}

// --- reports -------------------------------------------------------------------------------------

TEST_F(MediaFixture, FirstPageEventReportCarriesTheSixFields) {
  media->open("Intro clip", 120.5, "Rivulo");
  media->play("Intro clip", 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(text(reports[0], "pe"), "m_s");
  // The fields are the escaped name, the length in whole seconds (120.5 becomes 120), the player
  // name, the time played, the time of opening in seconds and the marks.
  EXPECT_EQ(text(reports[0], "pev3"), "Intro%20clip--**--120--**--Rivulo--**--0--**--" +
                                          std::to_string(rt_.loop().nowMs() / 1000) + "--**--S0L0");
  EXPECT_EQ(text(reports[0], "linkTrackVars"), "");
  EXPECT_TRUE(reports[0].find("contextData")->isObject());
}

TEST_F(MediaFixture, MarksAcrossASessionOfReports) {
  media->set("trackSeconds", 20);
  media->set("trackOffsetMilestones", "45");
  media->open("clip", -1, "p");
  media->play("clip", 0);
  // The stop covers 30 seconds by offset, then the play from 30 runs 15 + 5 seconds on the loop.
  // That makes the final offset 50 and the total time played 50.
  media->stop("clip", 30);
  media->play("clip", 30);
  advanceSeconds(15);  // the playback monitor reaches the offset milestone at 45
  advanceSeconds(5);
  media->close("clip");
  ASSERT_EQ(reports.size(), 4u);
  // S stands before a start offset, E before a stop offset and L before the offset of a report. A
  // later text opens with the offset of the previous report: after the stop at 30, the third reads
  // L30, start S30, report L45.
  const char* expectedMarks[] = {"S0L0", "L0E30", "L30S30L45", "L45E50"};
  const char* expectedPe[] = {"m_s", "m_o", "m_o", "m_o"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(marks(reports[i]), expectedMarks[i]);
    EXPECT_EQ(text(reports[i], "pe"), expectedPe[i]);
  }
  // Unknown length travels as 1; the total time played is in the fourth field.
  EXPECT_EQ(text(reports[3], "pev3").substr(0, 18), "clip--**--1--**--p");
  EXPECT_NE(text(reports[3], "pev3").find("--**--p--**--50--**--"), std::string::npos);
}

TEST_F(MediaFixture, ContextDataFormKeysAndFilters) {
  media->set("trackUsingContextData", true);
  media->set("trackVars", "eVar1");
  media->set("trackSeconds", 10);
  media->open("clip", -1, "p");
  media->play("clip", 0);
  media->stop("clip", 12);
  media->track("clip");
  ASSERT_EQ(reports.size(), 3u);

  const Value& first = reports[0];
  EXPECT_EQ(text(first, "pe"), "m_s");
  EXPECT_EQ(text(first, "pev3"), "video");
  // The context data keys are appended to the configured variables, and the same happens behind
  // "None" below. With no length there is no length key, and the view key belongs to the first
  // report alone.
  EXPECT_EQ(text(first, "linkTrackVars"),
            "eVar1,contextData.a.contentType,contextData.a.media.name,"
            "contextData.a.media.playerName,contextData.a.media.timePlayed,"
            "contextData.a.media.view");
  const Value& context = *first.find("contextData");
  EXPECT_EQ(context.find("a.media.length"), nullptr);
  EXPECT_EQ(*context.find("a.media.view"), Value(true));

  EXPECT_EQ(text(reports[1], "pe"), "m_i");
  EXPECT_EQ(text(reports[1], "linkTrackVars"),
            "None,contextData.a.contentType,contextData.a.media.name,"
            "contextData.a.media.playerName,contextData.a.media.timePlayed");
  EXPECT_EQ(*reports[1].find("contextData")->find("a.media.timePlayed"), Value(12));
  EXPECT_EQ(text(reports[2], "pe"), "m_i");
}

TEST_F(MediaFixture, ContextDataMappingMovesValuesOntoVariablesAndEvents) {
  Value mapping = Value::object();
  mapping.set("a.media.name", "eVar2");
  mapping.set("a.media.view", "event1");
  mapping.set("a.media.timePlayed", "event2");
  // Milestones map through a nested table keyed by the milestone's number as text, so 25 raises
  // "event5".
  Value milestones = Value::object();
  milestones.set("25", "event5");
  mapping.set("a.media.milestones", milestones);
  media->set("trackUsingContextData", true);
  media->set("contextDataMapping", mapping);
  media->set("trackMilestones", "25");
  media->set("trackSeconds", 10);
  media->set("trackVars", "prop1");
  media->set("trackEvents", "event9");
  media->open("clip", 100, "p");
  media->play("clip", 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(text(reports[0], "eVar2"), "clip");
  EXPECT_EQ(text(reports[0], "events2"), "event1");
  // Mapped values move onto the variables and events and the context data becomes null. The event
  // filter lists "event2" even here, where no time has been played and `events2` omits it.
  EXPECT_TRUE(reports[0].find("contextData")->isNull());
  EXPECT_EQ(text(reports[0], "linkTrackEvents"), "event9,event1,event2");

  media->stop("clip", 12.5);  // seconds threshold, 12 whole seconds played
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(text(reports[1], "events2"), "event2=12");

  media->play("clip", 20);
  // Play resumed at 20, so offset 26 means 6 more seconds. That is below the threshold of 10, but
  // milestone 25 has been passed and triggers the report.
  media->autoEvent("clip", 100, "p", Media::EVENT_MONITOR, 26, 0, {}, -1, {}, {});
  ASSERT_EQ(reports.size(), 3u);  // milestone 25, after 6 s of play
  EXPECT_EQ(text(reports[2], "events2"), "event2=6,event5");

  media->track("clip");  // nothing played since: no time-played event
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(text(reports[3], "events2"), "");
}

}  // namespace
}  // namespace dw::measurement

namespace dw::measurement {
namespace {

TEST_F(MediaFixture, SegmentKeysInContextData) {
  // Each case: media length, the play's segment and length, seconds played before the report.
  struct Case {
    const char* label;
    double length;
    Value segment;
    Value segmentLength;
    double played;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"no segment: no segment keys", 100, Value(), -1, 5, {},
       {"a.media.segmentNum", "a.media.segment", "a.media.segmentLength", "a.media.segmentView"}},
      {"segment of a media with length", 100, "Intro", 30, 5,
       {"a.media.segmentNum", "a.media.segment", "a.media.segmentLength", "a.media.segmentView"},
       {}},
      {"the segment length needs the media's length", -1, "Intro", 30, 5,
       {"a.media.segmentNum", "a.media.segment", "a.media.segmentView"},
       {"a.media.segmentLength"}},
      {"no time played since the report: no segment view", 100, "Intro", 30, 0,
       {"a.media.segmentNum", "a.media.segment"}, {"a.media.segmentView"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one module and one media name, so the collected reports are cleared here and
    // the record is closed at the end of the loop body. The two reports counted below are then the
    // view and the track of the current case.
    reports.clear();
    media->set("trackUsingContextData", true);
    media->open("clip", c.length, "p");
    media->play("clip", 0, 2, c.segment, c.segmentLength);
    advanceSeconds(c.played);
    media->track("clip");
    ASSERT_EQ(reports.size(), 2u);
    const Value& context = *reports[1].find("contextData");
    for (const std::string& key : c.present)
      EXPECT_NE(context.find(key), nullptr) << key;
    for (const std::string& key : c.absent)
      EXPECT_EQ(context.find(key), nullptr) << key;
    // Whether a key must exist was checked above; these blocks compare values only for the cases
    // that carry the key.
    if (const Value* segment = context.find("a.media.segment")) {
      EXPECT_EQ(*segment, c.segment);
      EXPECT_EQ(*context.find("a.media.segmentNum"), Value(2));
    }
    if (const Value* length = context.find("a.media.segmentLength")) {
      EXPECT_EQ(*length, c.segmentLength);
    }
    media->close("clip");
  }
}

TEST_F(MediaFixture, OffsetMilestoneLabelAndBothKindsAtOnce) {
  media->set("trackOffsetMilestones", "45");
  media->open("clip", 100, "p");
  media->play("clip", 0);
  // Milestone 45 lies between the view at 0 and offset 50. No percent milestones are set yet, so
  // the report has no percent member.
  media->autoEvent("clip", 100, "p", Media::EVENT_MONITOR, 50, 0, {}, -1, {}, {});
  ASSERT_EQ(reports.size(), 2u);
  const Value* info = reports[1].find("bindable")->find("media");
  EXPECT_EQ(text(*info, "event"), "OFFSET_MILESTONE");
  EXPECT_EQ(text(*info, "mediaEvent"), "OFFSET_MILESTONE");
  EXPECT_EQ(*info->find("offsetMilestone"), Value(45));
  EXPECT_EQ(info->find("milestone"), nullptr);
  EXPECT_EQ(text(reports[1], "linkTrackVars"), "None");

  // Both kinds reached by one event: the offset milestone names the event, and both values
  // reach the record and the report.
  media->set("trackMilestones", "75");
  // Settings changed during playback apply to the next event. The last report was at 50, so 45 is
  // behind it, while 80 seconds and 75 percent are both reached at offset 85.
  media->set("trackOffsetMilestones", "45,80");
  media->set("trackUsingContextData", true);
  media->autoEvent("clip", 100, "p", Media::EVENT_MONITOR, 85, 0, {}, -1, {}, {});
  ASSERT_EQ(reports.size(), 3u);
  info = reports[2].find("bindable")->find("media");
  EXPECT_EQ(text(*info, "event"), "OFFSET_MILESTONE");
  EXPECT_EQ(*info->find("offsetMilestone"), Value(80));
  EXPECT_EQ(*info->find("milestone"), Value(75));
  EXPECT_TRUE(info->find("eventFirstTime")->toBool());
  const Value& context = *reports[2].find("contextData");
  EXPECT_EQ(*context.find("a.media.milestone"), Value(75));
  EXPECT_EQ(*context.find("a.media.offsetMilestone"), Value(80));
}

TEST_F(MediaFixture, PlayersHandedInAsTablesKeepTheirOwnIdentity) {
  Value first = Value::object();
  first.set("name", "left");
  Value second = Value::object();
  second.set("name", "right");
  media->open("one", 100, "p", first);
  media->play("one", 0);
  media->open("two", 100, "p", second);
  EXPECT_EQ(media->mediaCount(), 2u);  // different players: both stay open
  // Both were opened with the player name "p", so the identity must come from the table handed in
  // and not from that name.
  EXPECT_NE(media->mediaRecord("one")->playerID, media->mediaRecord("two")->playerID);

  media->open("three", 100, "p", first);  // the same player again closes its media
  EXPECT_EQ(media->mediaRecord("one"), nullptr);
  EXPECT_NE(media->mediaRecord("two"), nullptr);
  EXPECT_NE(media->mediaRecord("three"), nullptr);
}

TEST_F(MediaFixture, MonitorCallableThatDestroysTheModuleEndsTheEvent) {
  // The app's callable destroys the module in the middle of each kind of event.
  for (int code : {Media::EVENT_PLAY, Media::EVENT_STOP, Media::EVENT_CLOSE}) {
    SCOPED_TRACE(code);
    media = std::make_unique<Media>(tracker);
    media->setReportSink([this](Value& report) { reports.push_back(report); });
    media->open("clip", 100, "p");
    // Stop and close need a playing media. The callable is installed after this play, so it first
    // runs during the event under test.
    if (code != Media::EVENT_PLAY)
      media->play("clip", 0);
    // The reset happens while play, stop or close is still running on that same module, so none of
    // them may touch a member once the callable has returned.
    media->setMonitor([this](Tallymeter&, const Value&) { media.reset(); });
    switch (code) {
      case Media::EVENT_PLAY:
        media->play("clip", 0);
        break;
      case Media::EVENT_STOP:
        media->stop("clip", 10);
        break;
      default:
        media->close("clip");
    }
    EXPECT_EQ(media, nullptr);
    advanceSeconds(3);  // no timer of the dead module may tick
  }
}

}  // namespace
}  // namespace dw::measurement

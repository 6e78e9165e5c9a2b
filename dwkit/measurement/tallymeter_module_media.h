// The tracker's media module: it follows the playback of named media and reports it through the
// tracker. The app drives it with `open`, `play`, `stop`, `close` and `track`; automatic
// tracking finds players and network streams in the host's display tree (or through the
// platform's stream monitor) and drives the same machinery from their notices. The built-in
// adapters know a player by the interface its node implements (tallymeter_module_media_players.h:
// the runtime's stand-ins implement them, and so may a host's own player); other players come in
// through `addAutoTrackHandler`. For a stream, the media information record's `player` is the
// stream's player data: `player` (the stream itself) and a callable `metadata`, so a binding such
// as {media.player.metadata(title)} reads the stream's title.
//
// clang-format off
//   auto& media = static_cast<Tallymeter_Module_Media&>(*tracker.module("Media"));  // the tracker's
//   media.set("trackMilestones", "25,50,75");
//   media.open("Intro clip", 120.5, "Editor player");
//   media.play("Intro clip", 0);       // reports the view; a 1000 ms monitor follows playback
//   media.stop("Intro clip", 30);
//   media.close("Intro clip");         // reports the close and forgets the media
// clang-format on
//
// One media record is kept per open media name. Every call becomes a media event with a code
// (`EVENT_PLAY` and the others); the event moves the record's playhead, time played, marks,
// segments and milestones, and decides whether a report goes out. A report is an override table
// for one `track` call of the tracker (the page-event form, or the context-data form with
// `trackUsingContextData`).
//
// Settings are addressed by name (`get`/`set`, or `variableOverridesApply` with a table); the
// callables (`monitor` and the six value resolvers of automatic tracking) have setters of their
// own. The module owns its timers (one playback monitor per playing media, the auto-track
// search, one monitor per attached player or stream, the stream checks) and its listeners on
// players, streams and the stream monitor (held there weakly); they stop when the module dies
// or is retired, and no callback of the module runs after that. An app callable or
// a report may remove the module (through the tracker) or destroy it: the event in progress
// then ends at once. Loop thread only. Operations never throw to the caller for bad names or values;
// a report, an app callable or an adapter notice may call back into the tracker and the app
// before the operation returns.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/measurement/tallymeter_module.h"
#include "dwkit/measurement/value_table.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/loop/timer.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt {
class DisplayObject;
class DisplayObjectContainer;
}  // namespace dw::rt

namespace dw::measurement {

class MediaStreamMonitor;
class Tallymeter;

namespace internal {
struct MediaAdapters;
}  // namespace internal

// The state of one open media, kept by the module under its cleaned name.
struct MediaRecord {
  std::string name;
  double length = -1;  // seconds; 0 and below mean unknown
  double offset = 0;   // playhead of the latest event, seconds
  double percent = 0;  // only computed while the length is above 0
  std::string playerName;
  std::string playerID;
  double timePlayed = 0;
  double timePlayedSinseTrack = 0;
  std::int64_t timestamp = 0;  // open time, whole seconds since 1970
  int lastEventType = 0;       // 0 before the first play, then 1 (playing) or 2 (stopped)
  double lastEventTimestamp = 0;
  double lastEventOffset = -1;
  std::string session;  // start and end marks since the last report
  double lastTrackOffset = -1;
  int trackCount = 0;
  rt::Value firstEventList = rt::Value::object();
  bool viewTracked = false;
  rt::Value segmentNum = 0;
  std::string segment;
  rt::Value segmentLength = 0;
  bool segmentGenerated = false;
  bool segmentChanged = false;
  double lastMilestone = 0;
  double lastOffsetMilestone = 0;
  rt::Value playerData;  // the latest player data an adapter handed in
  // The playback monitor's timer; made on the first processed play.
  std::unique_ptr<rt::Timer> monitor;
  bool hasMonitor = false;
  // The stop of a completion is under way (nested events do not complete the record again).
  bool completing = false;
};

class Tallymeter_Module_Media : public rt::EventSender, public TallymeterModule {
 public:
  static constexpr int EVENT_CLOSE = 0;
  static constexpr int EVENT_PLAY = 1;
  static constexpr int EVENT_STOP = 2;
  static constexpr int EVENT_MONITOR = 3;
  static constexpr int EVENT_TRACK = 4;
  static constexpr int EVENT_FLUSH = 5;
  static constexpr int EVENT_CUEPOINT = 6;

  // Called for every processed event except `EVENT_TRACK` with the tracker and the media
  // information record of the event.
  using Monitor = std::function<void(Tallymeter& tracker, const rt::Value& media)>;
  // A value resolver of automatic tracking: takes the arguments listed at
  // `setAutoTrackResolver` and gives the value (absent for none).
  using Resolver = std::function<rt::Value(const rt::Value::Array& args)>;
  // Receives each finished report (an override table for one tracking call). By default the
  // module hands reports to the tracker's `track`.
  using ReportSink = std::function<void(rt::Value& report)>;

  // A monitor of a node that automatic tracking follows: `monitor` runs at once and then every
  // 1000 ms for the life of the module. The node is held weakly; once it is gone the monitor
  // is dropped and `gone` (when set) is called once.
  struct MonitorRecord {
    std::weak_ptr<void> node;
    std::function<void()> monitor;
    std::function<void()> gone;
  };

  // An outside adapter: `attach` gives true when it took the node; it reports through
  // `autoEvent`. `s` is set to the tracker when the handler is added.
  struct AutoTrackHandler {
    std::function<bool(const std::shared_ptr<rt::DisplayObject>& node)> attach;
    Tallymeter* s = nullptr;
  };

  // A module of `tracker`, which must outlive it (the tracker owns its modules).
  explicit Tallymeter_Module_Media(Tallymeter& tracker);
  ~Tallymeter_Module_Media() override;

  Tallymeter& tracker() const noexcept { return m_tracker; }

  // --- settings ---------------------------------------------------------------------------

  // The setting `name`; absent when never set. `playerName` reads `autoTrackPlayerName`.
  const rt::Value& get(std::string_view name) const;
  // Stores setting `name` as given (no conversion). `playerName` writes `autoTrackPlayerName`;
  // `autoTrack` runs its effect: true (re)starts the search. May attach nodes before it returns
  // only through later timer ticks, never at once.
  void set(std::string_view name, rt::Value value);

  // Applies a table of settings by name: truth settings and `trackSeconds` are converted (and
  // written back into `settings`), then the known names with a text, number or truth value
  // (any value for `contextDataMapping`) are copied. Other names are ignored.
  void variableOverridesApply(rt::Value& settings) override;
  // Assigns `autoTrack` its own current value so that its effect runs again.
  void refreshAutoTrack() override;
  // The tracker let the module go (it dies on a later loop turn): its timers stop, its
  // listeners leave the players, streams and stream monitor, so that from now on no timer,
  // player notice or pending check of the module does anything; an event being processed or a
  // node being attached stops at its next call out of the module.
  void retire() override;

  // For bindings and the host's call bridge: a setting by name (`get`), and the methods
  // "open", "play", "stop", "close", "track" and "variableOverridesApply" with their arguments
  // in order (missing ones take their defaults).
  rt::Value member(std::string_view name) const override;
  bool hasMethod(std::string_view name) const override;
  rt::Value callMethod(std::string_view name, const rt::Value::Array& args) override;

  void setMonitor(Monitor monitor) { m_monitor = std::move(monitor); }
  // Sets one of the value resolvers `getAutoTrackMediaName` (name, media),
  // `getAutoTrackMediaLength` (name, length, media), `getAutoTrackMediaOffset` (name, offset,
  // media), `getAutoTrackMediaSegmentNum` (name, segmentNum, segment, length, offset, media),
  // `getAutoTrackMediaSegment` (name, segment, segmentNum, length, offset, media) or
  // `getAutoTrackMediaSegmentLength` (name, segmentLength, segmentNum, segment, length, offset,
  // media); null clears it. Throws InvalidArgumentError for another name.
  void setAutoTrackResolver(std::string_view name, Resolver resolver);

  // Replaces where reports go (null restores the tracker's `track`).
  void setReportSink(ReportSink sink) { m_reportSink = std::move(sink); }

  // --- the app's calls --------------------------------------------------------------------

  // Opens a media record (closing one of the same name, and any other on the same player id).
  // Nothing happens unless the cleaned name and the given player name are set (also when the
  // `playerName` setting is set); the setting, when set, replaces the given player name in the
  // record. An unset length becomes -1. The player id is the text form of `playerID`; a table
  // or list stands for its player by its content (its JSON text), so different players handed
  // in as tables keep apart.
  void open(const rt::Value& name, const rt::Value& length, const rt::Value& playerName,
            const rt::Value& playerID = {});
  // A play at `offset` (negative: worked out from the running playhead); the first processed
  // play starts the media's 1000 ms playback monitor.
  void play(const rt::Value& name, double offset, const rt::Value& segmentNum = 0,
            const rt::Value& segment = {}, const rt::Value& segmentLength = -1);
  void stop(const rt::Value& name, double offset);
  void close(const rt::Value& name);
  void track(const rt::Value& name);

  // The open media record of `name` (cleaned first), or null.
  const MediaRecord* mediaRecord(std::string_view name) const;
  // How many media records are open.
  std::size_t mediaCount() const noexcept { return m_media.size(); }

  // --- automatic tracking -----------------------------------------------------------------

  // One search step; the auto-track timer runs it. Once the account is set it searches the
  // platform's stream monitor (`autoTrackRivulos`) or else the tracker's movie: the root of the
  // display tree that holds the tracker (`Tallymeter::movieObject`), again every second until
  // something is attached.
  void doAutoTrack();
  // Attaches a player, a stream or a container of players by hand; true when anything was.
  // Before `autoTrack` or the account is set the node is queued and the result is false.
  bool attach(const std::shared_ptr<rt::DisplayObject>& node);
  // Registers an outside adapter after the built-in ones; false (nothing registered) when it
  // has no `attach`.
  bool addAutoTrackHandler(AutoTrackHandler handler);
  // Keeps `record` and runs its function now and then every 1000 ms; a node already monitored
  // keeps its first monitor.
  void startMonitor(MonitorRecord record);
  // The entry of every adapter: resolves name, length, offset and segment values through the
  // resolvers, settings and bindings, opens a record on a play or monitor event when none is
  // open, and processes the event.
  void autoEvent(const rt::Value& name, const rt::Value& length, const rt::Value& playerName,
                 int code, const rt::Value& offset, const rt::Value& segmentNum,
                 const rt::Value& segment, const rt::Value& segmentLength,
                 const rt::Value& playerData, const rt::Value& player);

  // Whether a search attached something (the search then stops for good).
  bool autoTrackDone() const noexcept { return m_autoTrackDone; }
  // Whether the auto-track search timer runs, and its period.
  bool autoTrackTimerRunning() const;
  std::int64_t autoTrackTimerPeriod() const;
  // Live monitors of attached nodes.
  std::size_t monitorCount() const;
  // Live watches of attached streams.
  std::size_t streamWatchCount() const;

 private:
  friend struct internal::MediaAdapters;

  struct NodeMonitor {
    MonitorRecord record;
    std::unique_ptr<rt::Timer> timer;
  };

  // The event processor: runs the steps below in order on the record of `name` and gives the
  // record, or null when none is open under that name. The app's callables and the report may
  // remove the module: the steps that call out say whether it is still there (false: stop at
  // once, touching nothing of the module), and the processor then gives null.
  struct MediaEvent;
  std::shared_ptr<MediaRecord> processEvent(const rt::Value& name, int code, double offset,
                                            rt::Value segmentNum, rt::Value segment,
                                            rt::Value segmentLength, const rt::Value* playerData);
  void takeWorkingCopies(MediaEvent& e) const;
  static void movePlayhead(MediaEvent& e, MediaRecord& m);
  static void startMediaInfo(MediaEvent& e, MediaRecord& m);
  static bool passesGate(int code, const MediaRecord& m);
  bool applyEvent(MediaEvent& e, MediaRecord& m);
  static void findMilestones(MediaEvent& e, MediaRecord& m);
  static void generateSegment(MediaEvent& e, MediaRecord& m);
  bool changeSegment(MediaEvent& e, MediaRecord& m);
  bool completeEvent(MediaEvent& e, MediaRecord& m);
  static void finishMediaInfo(MediaEvent& e, MediaRecord& m);
  bool reportEvent(MediaEvent& e, MediaRecord& m);
  void removeMedia(const std::shared_ptr<MediaRecord>& record);
  void startPlaybackMonitor(const std::shared_ptr<MediaRecord>& record);
  void updatePlaybackMonitor(const std::string& name);
  void sendReport(rt::Value& report);
  std::string cleanName(const rt::Value& name) const;

  void startAutoTrackTimer(std::int64_t periodMs);
  void cancelAutoTrackTimer();
  bool attachNode(const std::shared_ptr<rt::DisplayObject>& node, bool automatic);
  bool attachChildren(const rt::DisplayObjectContainer& container, bool automatic);
  // Attaches the tracker's movie automatically; false without a movie that is a display object.
  bool attachMovie();
  void updateNodeMonitor(std::size_t slot);
  rt::Value callResolver(const char* resolver, const rt::Value::Array& args) const;
  rt::Value resolveText(const char* resolver, const char* setting, const rt::Value& given,
                        const rt::Value::Array& args, const rt::Value& context) const;
  rt::Value resolveNumber(const char* resolver, const char* setting, const rt::Value& given,
                          const rt::Value::Array& args, const rt::Value& context, bool whole) const;
  rt::Value resolveBinding(const rt::Value& value, const rt::Value& context) const;

  Tallymeter& m_tracker;
  ValueTable m_settings;
  Monitor m_monitor;
  std::map<std::string, Resolver, std::less<>> m_resolvers;
  ReportSink m_reportSink;
  std::map<std::string, std::shared_ptr<MediaRecord>, std::less<>> m_media;

  std::unique_ptr<rt::Timer> m_autoTrackTimer;
  bool m_autoTrackDone = false;
  std::vector<std::shared_ptr<rt::DisplayObject>> m_attachQueue;
  std::vector<AutoTrackHandler> m_handlers;
  std::vector<std::unique_ptr<NodeMonitor>> m_monitors;  // a freed slot holds null
  std::shared_ptr<MediaStreamMonitor> m_streamMonitor;
  rt::ListenerHandle m_streamCreated;
  std::unique_ptr<internal::MediaAdapters> m_adapters;
  // Every callback kept outside the module (timers, player and monitor notices) is bound to
  // it; renewed when the module is retired. Last member: it dies first.
  rt::LifeGuard m_life;
};

}  // namespace dw::measurement

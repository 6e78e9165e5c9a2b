/*
 * Runs the handler through the real engine: a scripted library emits notices, the test loop
 * delivers them, and the events, job starts and entries into `synchronize` and `abort` land in one
 * log that the tests compare in order. The fixture begins each test with a job running and an
 * empty log. Many tests loop over a table of cases on the same engine, so a row can begin with
 * what the row before left behind, and `startJob` brings the engine back to a running job. Log
 * lines, stored statuses and the item stack are checked beside the events.
 */
#include "dwkit/sync/internal/job_event_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/testing/safe_write_fault.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/testing/scripted_sync_library.h"
#include "dwkit/sync/testing/sync_engine_test_access.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/testing/sync_extension_testing.h"
#include "dwkit/sync/testing/sync_files_test_fixture.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_error.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_extension.h"
#include "dwkit/sync/sync_file_event.h"

namespace dw::sync::internal {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Access = SyncEngineTestAccess;
using Ext = SyncExtension;

// Written out here and not taken from `SyncFileStatus`, so a changed text there shows up as a
// failing test. The same texts stand in the stored configuration.
constexpr const char* UPLOAD = "unsynchronized_upload";
constexpr const char* DOWNLOAD = "unsynchronized_download";
constexpr const char* CONFLICT = "unsynchronized_conflict";
constexpr const char* SYNCED = "synchronized";

// The text form of an engine or file event that the tests compare: the type, then what
// matters of its fields.
std::string describe(const rt::EventBase& event) {
  // Engine errors and progress return early with one number, as in "syncError:111" or
  // "syncProgress:20". What remains is either a file event, handled further down, or a plain
  // engine event, whose type is all there is to compare.
  std::string text = event.type();
  if (const auto* error = dynamic_cast<const SyncEngineErrorEvent*>(&event)) {
    return text + ":" + std::to_string(error->code());
  }
  if (const auto* progress = dynamic_cast<const SyncEngineProgressEvent*>(&event)) {
    return text + ":" + std::to_string(progress->percentComplete());
  }
  const auto* file = dynamic_cast<const SyncFileEvent*>(&event);
  if (file == nullptr) {
    return text;
  }
  // The more specific file events are also SyncFileEvents, so the path is written once here and
  // their own fields are appended after it: a failed item reads "syncFileError /old.psd 106".
  text += " " + file->file()->path();
  // The second file is missing from the start of a move, which therefore reads
  // "syncFileMoveStarted /old.psd", while its end reads "syncFileMoveCompleted /old.psd>/new.psd".
  // Conflict renames below work the same way.
  if (const auto* move = dynamic_cast<const SyncFileMoveEvent*>(&event);
      move && move->movedFile()) {
    text += ">" + move->movedFile()->path();
  }
  if (const auto* conflict = dynamic_cast<const SyncFileConflictEvent*>(&event);
      conflict && conflict->renamedFile()) {
    text += ">" + conflict->renamedFile()->path();
  }
  if (const auto* error = dynamic_cast<const SyncFileErrorEvent*>(&event)) {
    text += " " + std::to_string(error->code());
  }
  if (const auto* progress = dynamic_cast<const SyncFileProgressEvent*>(&event)) {
    text += " " + rt::numberToString(progress->bytesCompleted()) + "/" +
            rt::numberToString(progress->bytesTotal());
  }
  return text;
}

// An engine in native mode on a temporary root, started over a scripted library with a job
// running. Every engine event, every job start the library receives ("library:start") and every
// entry into `synchronize` and `abort` ("call:...") land in one log.
class JobEventHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine and the extension are singletons that outlive a test, so whatever an earlier test
    // left in them is dropped before this one sets them up.
    resetSingletons();
    // The library accepts the start and does nothing more, so a job keeps running until a test
    // emits its end.
    m_library->answerWith("start", [this](const std::vector<rt::Value>&) {
      m_log.push_back("library:start");
      return rt::Value(Ext::RET_OK);
    });
    engine().setServerEndpoint("sync.example.test");
    engine().initialize(std::make_shared<rt::File>(root()));
    engine().setAccessToken("token");
    engine().setUserId("u1");
    // These entries are logged when the method is entered, before it decides anything.
    // "call:synchronize" alone thus does not mean that a job started; "library:start" does.
    Access::traceStubs(engine(), [this](std::string_view op) {
      if (op == "synchronize" || op == "abort") {
        m_log.push_back("call:" + std::string(op));
      }
    });
    m_eventListener =
        rt::makeListener([this](const rt::EventPtr& e) { m_log.push_back(describe(*e)); });
    for (const char* type :
         {SyncEngineEvent::ENGINE_STARTED, SyncEngineEvent::ENGINE_STOPPED,
          SyncEngineEvent::SYNC_STARTED, SyncEngineEvent::SYNC_ABORTED,
          SyncEngineEvent::SYNC_COMPLETED, SyncEngineErrorEvent::SYNC_ERROR,
          SyncEngineProgressEvent::SYNC_PROGRESS, SyncFileEvent::SYNC_FILE_STARTED,
          SyncFileEvent::SYNC_FILE_COMPLETED, SyncFileEvent::SYNC_FILE_CREATED,
          SyncFileEvent::SYNC_FILE_UPDATED, SyncFileEvent::SYNC_FILE_DELETED,
          SyncFileProgressEvent::SYNC_FILE_PROGRESS, SyncFileMoveEvent::SYNC_FILE_MOVE_STARTED,
          SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED,
          SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED,
          SyncFileConflictEvent::SYNC_FILE_CONFLICT_COMPLETED,
          SyncFileErrorEvent::SYNC_FILE_ERROR}) {
      engine().addEventListener(type, m_eventListener);
    }
    // Comes after the listeners are in place; it also clears the log, so the events of the first
    // start do not show up in a test's expectations.
    startJob();
  }
  void TearDown() override { resetSingletons(); }
  static void resetSingletons() {
    resetSyncEngineForTesting();
    resetSyncExtensionForTesting();
  }

  // Starts the engine, or asks the started engine for a job, until a job runs; clears the log.
  void startJob() {
    // A stopped engine gets its job through `start`, an idle one through a request for
    // synchronizing. When a job already runs, as after a restart in the row before, neither is
    // needed.
    if (!engine().isStarted()) {
      engine().start();
    } else if (!engine().isSynchronizing()) {
      engine().setNeedsSynchronizing(true);
    }
    ASSERT_TRUE(engine().isSynchronizing());
    // Delivers what the start itself queued before the log is cleared, so that it cannot turn up
    // in the first `deliver` of the test.
    m_rt.loop().runUntilIdle();
    m_log.clear();
  }
  // The log since the last call, without the entries into `synchronize`.
  std::vector<std::string> deliverWithoutSynchronize() {
    std::vector<std::string> log = deliver();
    // A request for synchronizing made during a job enters `synchronize` without effect. Tests
    // that look only at the outcome drop these entries and rely on "library:start" to see a new
    // job.
    std::erase(log, "call:synchronize");
    return log;
  }

  static SyncEngine& engine() { return SyncEngine::instance(); }
  std::string root() const { return m_dir.path() + "/root"; }
  std::string files() const { return root() + "/files"; }

  // Writes a file of the tree at the sync-relative `path`, making its folders.
  void put(const std::string& path) const { writeTreeFile(files() + path); }
  // The "fileStatus" object of the configuration file on disk, as JSON text.
  std::string storedStatuses() const {
    // An empty text stands for a configuration without stored statuses and is given as an empty
    // object, so that callers can parse or search it in either case.
    const std::string stored = storedFileStatuses(root());
    return stored.empty() ? std::string("{}") : stored;
  }
  static void setStatus(const std::string& path, const char* status) {
    Access::setFileStatusUsingPath(engine(), path, status);
  }
  static std::string statusOf(const std::string& path) {
    return engine().getFileStatusUsingPath(path);
  }

  // Delivers the queued notices and gives the log since the last call.
  std::vector<std::string> deliver() {
    m_rt.loop().runUntilIdle();
    // Taking the log empties it, so an expectation lists only what came since the one before.
    return std::exchange(m_log, {});
  }
  // The texts of the lines logged through the library since the start of the test.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    for (const auto& call : m_library->callsTo("log")) {
      // The third argument of a log call carries the line's text.
      lines.push_back(call.args.at(2).toString());
    }
    return lines;
  }
  bool logged(std::string_view text) const {
    // Looks through the lines of the whole test, not just those since the last `deliver`.
    for (const std::string& line : logLines()) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  static std::vector<SyncFilePtr>& stack() { return Access::fileStack(engine()); }

  // Declared first because the library below is installed into its extensions, and because members
  // are destroyed in reverse order: the runtime must still be there when the library, the folder
  // and the listener handle go.
  rt::testing::TestRuntime m_rt;
  std::shared_ptr<standins::ScriptedSyncLibrary> m_library =
      standins::ScriptedSyncLibrary::install(m_rt.extensions());
  rt::testing::TempDir m_dir;
  rt::ListenerHandle m_eventListener;
  std::vector<std::string> m_log;
};

// --- the job --------------------------------------------------------------------------------

TEST_F(JobEventHandlerTest, ProgressReportsTheAnalysisAsZeroThenTheTransfer) {
  // A folder is used because the end of the analysis settles directories. The pending status set
  // on it makes that change visible.
  rt::File(files() + "/dir").createDirectory();
  setStatus("/dir", UPLOAD);
  const SyncFilePtr dir = SyncFile::create("/dir");
  m_library->emitJobStarted();
  // 49.9 is cut to 49 and so still belongs to the analysis, which reports 0.
  for (double p : {10.0, 49.9}) {
    m_library->emitJobProgress(p, "analysing");
  }
  EXPECT_THAT(deliver(), ElementsAre("syncStarted", "syncProgress:0", "syncProgress:0"));
  EXPECT_EQ(dir->status(), UPLOAD);

  // The notice that ends the analysis reports 0 and settles the directory handles.
  m_library->emitJobProgress(50, "");
  EXPECT_THAT(deliver(), ElementsAre("syncProgress:0"));
  EXPECT_EQ(dir->status(), SYNCED);
  EXPECT_EQ(statusOf("/dir"), UPLOAD);  // only the handle changes

  // After the analysis the report is twice the part above 50, held between 0 and 100: 60 gives 20,
  // 75.5 is cut to 75 and gives 50, 120 gives 140 and so 100, 40 gives -20 and so 0. The huge
  // 1e300 is first held at 1000, which keeps the cast to int defined, and ends as 100.
  for (double p : {60.0, 75.5, 100.0, 120.0, 40.0, -5.0, 1e300}) {
    m_library->emitJobProgress(p, "");
  }
  EXPECT_THAT(deliver(), ElementsAre("syncProgress:20", "syncProgress:50", "syncProgress:100",
                                     "syncProgress:100", "syncProgress:0", "syncProgress:0",
                                     "syncProgress:100"));
}

TEST_F(JobEventHandlerTest, NormalEndSettlesDirectoriesRecordsTheTimeAndAsksForTheNextJob) {
  rt::File(files() + "/dir").createDirectory();
  setStatus("/dir", UPLOAD);
  const SyncFilePtr dir = SyncFile::create("/dir");
  // Moves the clock on, so that the recorded time is compared with a clock that has run.
  m_rt.loop().advance(5000);
  m_library->emitJobStarted();
  // 30 is still analysis, so it must be the job's end, and not this progress, that settles the
  // folder below.
  m_library->emitJobProgress(30, "");
  m_library->emitJobFinished();
  // No job was asked for meanwhile: the next one waits for a trigger.
  EXPECT_THAT(deliver(),
              ElementsAre("syncStarted", "syncProgress:0", "syncCompleted", "call:synchronize"));
  EXPECT_FALSE(engine().isSynchronizing());
  EXPECT_TRUE(engine().isStarted());
  EXPECT_EQ(dir->status(), SYNCED);
  ASSERT_NE(engine().lastSuccessfulSync(), nullptr);
  EXPECT_EQ(engine().lastSuccessfulSync()->time(), m_rt.loop().nowMs());

  // A local change during the job starts the next job as soon as this one ends.
  startJob();
  put("/changed");
  // The change only records a request while the job runs. The `synchronize` at the end of
  // `onJobFinished` turns it into the "library:start" expected next.
  engine().notifyChanged(SyncFile::create("/changed"));
  m_library->emitJobFinished();
  EXPECT_THAT(deliverWithoutSynchronize(), ElementsAre("syncCompleted", "library:start"));
  EXPECT_TRUE(engine().isSynchronizing());
}

TEST_F(JobEventHandlerTest, EndOfAnAbortedJobRestartsUnlessFailingAndStopsWhenStopping) {
  struct Case {
    const char* name;
    std::function<void()> abort;
    std::vector<std::string> log;  // after the entry into `synchronize` that always comes first
    bool started;
  };
  const std::vector<Case> cases = {
      // An abort because the network no longer suits.
      {"network",
       [] { engine().setIsAborting(true); },
       {"syncAborted", "call:synchronize", "library:start"},
       true},
      {"fail", [] { Access::fail(engine()); }, {"syncAborted"}, true},
      {"stop",
       [] { engine().stop(); },
       {"syncAborted", "engineStopped", "call:synchronize", "call:synchronize"},
       false},
  };
  // The rows build on each other: after "network" the restarted job is still running, after "fail"
  // the idle engine is asked for a new job by `startJob`, and "stop" comes last because it leaves
  // the engine stopped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startJob();
    c.abort();
    EXPECT_TRUE(engine().isAborting());
    // Drops what the abort itself logged, so the log below holds the effects of the job's end
    // alone.
    m_log.clear();
    m_library->emitJobFinished();
    std::vector<std::string> log = deliver();
    ASSERT_FALSE(log.empty());
    // This entry comes from the request that `onJobFinished` records while the job still counts as
    // running, so no job starts from it. It is the same in the three rows and is cut off before
    // the comparison.
    EXPECT_EQ(log.front(), "call:synchronize");
    log.erase(log.begin());
    EXPECT_EQ(log, c.log);
    EXPECT_FALSE(engine().isAborting() || engine().isFailing());
    EXPECT_EQ(engine().isStarted(), c.started);
    // An aborted job is no success, so no time is recorded in any of the rows.
    EXPECT_EQ(engine().lastSuccessfulSync(), nullptr);
  }
}

TEST_F(JobEventHandlerTest, AsyncErrorEndsTheJobWithoutJobFinished) {
  struct Case {
    const char* name;
    bool stopping;
    std::string errorMessage;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"plain", false, "cannot connect", {"syncError:111", "syncAborted"}},
      {"refused token", false, "HTTP code 401", {"engineStopped", "syncError:111", "syncAborted"}},
      {"while stopping", true, "", {"engineStopped", "syncError:111", "syncAborted"}},
  };
  // The event's code is 111 in each row because it is read from "message", which does not change.
  // Whether the engine stops depends on "errorMessage" or on a stop under way. In those rows
  // engineStopped comes first, as the handler stops the engine before it sends the error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startJob();
    // With a job running, the stop only begins here; the error notice has to complete it, as no
    // job-finished notice follows.
    if (c.stopping) {
      engine().stop();
      m_log.clear();
    }
    // "message" gives the event's code, "errorMessage" decides the stop.
    m_library->emitJobError(SyncEngineError::DWE_ASYNC_ERROR, "cannot connect to host",
                            c.errorMessage);
    EXPECT_EQ(deliverWithoutSynchronize(), c.log);  // and no new job
    EXPECT_FALSE(engine().isSynchronizing() || engine().isAborting() || engine().isFailing());
    EXPECT_TRUE(engine().needsSynchronizing());
  }
  // Any other code is ignored.
  startJob();
  // The 401 in the text would stop the engine if it were read, but the handler returns on the code
  // before it looks at the texts.
  m_library->emitJobError(SyncEngineError::DWE_INTERNAL_ERROR, "x", "code 401");
  EXPECT_THAT(deliver(), IsEmpty());
  EXPECT_TRUE(engine().isSynchronizing());
}

// --- items ----------------------------------------------------------------------------------

TEST_F(JobEventHandlerTest, ItemStartMovesStatusAndActivityBySide) {
  struct Case {
    std::uint32_t side;
    const char* shown;
    bool exists;
    const char* status;
    const char* activity;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {Ext::SIDE_REMOTE, SYNCED, true, UPLOAD, "uploading", nullptr},
      {Ext::SIDE_REMOTE, UPLOAD, true, UPLOAD, "uploading", nullptr},
      {Ext::SIDE_REMOTE, DOWNLOAD, true, CONFLICT, "uploading", "unexpected status 2"},
      {Ext::SIDE_REMOTE, CONFLICT, true, CONFLICT, "uploading", "unexpected status 3"},
      {Ext::SIDE_LOCAL, SYNCED, false, DOWNLOAD, "downloading", "unexpected status 4"},
      {Ext::SIDE_LOCAL, UPLOAD, true, CONFLICT, "downloading", nullptr},
      {Ext::SIDE_LOCAL, UPLOAD, false, DOWNLOAD, "downloading", nullptr},
      {Ext::SIDE_LOCAL, DOWNLOAD, false, DOWNLOAD, "downloading", nullptr},
      {Ext::SIDE_LOCAL, CONFLICT, true, CONFLICT, "downloading", nullptr},
      {7, UPLOAD, true, UPLOAD, "none", nullptr},
  };
  int n = 0;
  // The rows use separate paths, so none sees the status of another. No finish is sent, so the
  // stack grows by one file per row and the row's own file is the last on it.
  for (const Case& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    SCOPED_TRACE(path);
    setStatus(path, c.shown);
    // Presence on disk decides one case, a pending upload that the local side is about to replace:
    // with the file there it becomes a conflict, without it a pending download.
    if (c.exists) {
      put(path);
    }
    // Made before the notice arrives, to show that a handle already in use follows the change and
    // not just the engine's own record, which the line after checks.
    const SyncFilePtr file = SyncFile::create(path);
    m_library->emitItemStarted(path, Ext::ACTION_OVERWRITE, c.side);
    EXPECT_THAT(deliver(), ElementsAre("syncFileStarted " + path));
    EXPECT_EQ(file->status(), c.status);
    EXPECT_EQ(statusOf(path), c.status);
    EXPECT_EQ(file->activity(), c.activity);
    // Shared pointers compare by address, so this also shows that the engine hands out the live
    // handle of a path and not a second one.
    EXPECT_EQ(stack().back(), file);
    if (c.warning != nullptr) {
      EXPECT_TRUE(logged(std::string(c.warning) + "," + c.shown + ",with event"));
    }
  }
  // The handler's numbered warnings begin at 2, so none with the number 1 may appear.
  EXPECT_FALSE(logged("unexpected status 1"));
}

TEST_F(JobEventHandlerTest, ItemFinishMovesStatusByResultAndSendsTheActionsEvent) {
  struct Case {
    std::uint32_t action;
    const char* shown;
    bool success;
    const char* status;
    std::vector<std::string> events;  // with "@" for the path
    const char* warning;
  };
  const std::vector<Case> cases = {
      {Ext::ACTION_COPYNEW,
       DOWNLOAD,
       true,
       SYNCED,
       {"syncFileCreated @", "syncFileCompleted @"},
       nullptr},
      {Ext::ACTION_OVERWRITE,
       UPLOAD,
       true,
       SYNCED,
       {"syncFileUpdated @", "syncFileCompleted @"},
       nullptr},
      {Ext::ACTION_DELETE,
       CONFLICT,
       true,
       UPLOAD,
       {"syncFileDeleted @", "syncFileCompleted @"},
       nullptr},
      {Ext::ACTION_UNKNOWN, SYNCED, true, SYNCED, {"syncFileCompleted @"}, "unexpected status 6"},
      {Ext::ACTION_OVERWRITE,
       UPLOAD,
       false,
       UPLOAD,
       {"syncFileError @ 1", "syncFileCompleted @"},
       nullptr},
      {Ext::ACTION_OVERWRITE,
       DOWNLOAD,
       false,
       SYNCED,
       {"syncFileError @ 1", "syncFileCompleted @"},
       nullptr},
      {Ext::ACTION_OVERWRITE,
       CONFLICT,
       false,
       UPLOAD,
       {"syncFileError @ 1", "syncFileCompleted @"},
       nullptr},
      {Ext::ACTION_OVERWRITE,
       SYNCED,
       false,
       SYNCED,
       {"syncFileError @ 1", "syncFileCompleted @"},
       "unexpected status 7"},
      {9, UPLOAD, true, UPLOAD, {}, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = "/g" + std::to_string(n++);
    SCOPED_TRACE(path);
    setStatus(path, c.shown);
    const SyncFilePtr file = SyncFile::create(path);
    // Activity and stack are set directly instead of through a start notice, because a start would
    // change the status that the row wants to begin with. A synchronized file, for instance, would
    // already be a pending upload.
    Access::setFileActivity(engine(), file, "downloading");
    stack().push_back(file);
    // A result other than 0 counts as failed, whatever its number. The event's code is read from
    // the text instead, and "something odd" matches no known message, which gives 1.
    m_library->emitItemFinished(path, c.action, Ext::SIDE_REMOTE, c.success ? 0 : 42,
                                c.success ? "" : "something odd");
    std::vector<std::string> expected;
    // Copied by value because `replace` edits the text while the table stays as it is.
    for (std::string event : c.events) {
      expected.push_back(event.replace(event.find('@'), 1, path));
    }
    std::vector<std::string> log = deliver();
    std::erase(log, "call:synchronize");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(statusOf(path), c.status);
    // Action 9 is neither a transfer nor a conflict rename. Its finish takes the file off the
    // stack but sends no event and leaves status and activity as they were.
    EXPECT_EQ(file->activity(), c.action == 9 ? "downloading" : "none");
    EXPECT_TRUE(stack().empty());
    if (c.warning != nullptr) {
      EXPECT_TRUE(logged(c.warning));
    }
  }
}

TEST_F(JobEventHandlerTest, ItemConsistencyChecksOnlyLog) {
  // Put on disk so that it is still there after its delete is reported. The other two paths are
  // not made, so their files are missing when the library calls them created and updated.
  put("/deleted-but-present");
  m_library->emitItemStarted("/created-but-missing", Ext::ACTION_COPYNEW, Ext::SIDE_LOCAL);
  m_library->emitItemFinished("/created-but-missing", Ext::ACTION_COPYNEW, Ext::SIDE_LOCAL, 0, "");
  m_library->emitItemStarted("/deleted-but-present", Ext::ACTION_DELETE, Ext::SIDE_LOCAL);
  m_library->emitItemFinished("/deleted-but-present", Ext::ACTION_DELETE, Ext::SIDE_LOCAL, 0, "");
  m_library->emitItemStarted("/updated-but-missing", Ext::ACTION_OVERWRITE, Ext::SIDE_LOCAL);
  m_library->emitItemFinished("/updated-but-missing", Ext::ACTION_OVERWRITE, Ext::SIDE_LOCAL, 0,
                              "");
  deliver();
  EXPECT_TRUE(logged("created file does not exist,/created-but-missing"));
  EXPECT_TRUE(logged("deleted file exists,/deleted-but-present"));
  EXPECT_TRUE(logged("updated file does not exist,/updated-but-missing"));
  // The start made this file a pending download and the successful finish returned it to
  // synchronized, although the file is missing: the check changes nothing.
  EXPECT_EQ(statusOf("/created-but-missing"), SYNCED);
}

TEST_F(JobEventHandlerTest, NestedItemsFinishLastStartedFirst) {
  // Keeps a handle of the folder, whose activity is checked once both items are over.
  const SyncFilePtr outer = SyncFile::create("/dir");
  m_library->emitItemStarted("/dir", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
  m_library->emitItemStarted("/dir/a", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
  m_library->emitItemProgress("/dir/a", 10, 20);
  m_library->emitItemFinished("/dir/a", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE, 0, "");
  // The finish of "/dir/a" took the top of the stack, so this one meets the start of "/dir".
  // Paired in order of starting, the two would swap their events.
  m_library->emitItemFinished("/dir", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE, 0, "");
  EXPECT_THAT(deliver(), ElementsAre("syncFileStarted /dir", "syncFileStarted /dir/a",
                                     "syncFileProgress /dir/a 10/20", "syncFileCreated /dir/a",
                                     "syncFileCompleted /dir/a", "syncFileCreated /dir",
                                     "syncFileCompleted /dir"));
  EXPECT_TRUE(stack().empty());
  EXPECT_EQ(storedStatuses(), "{}");
  EXPECT_EQ(outer->activity(), "none");
}

TEST_F(JobEventHandlerTest, MoveMarksTheDestinationSynchronizedEvenOnError) {
  put("/new.psd");
  // The local side is written and "/old.psd" is not on disk, so the start turns this pending
  // upload into a pending download. That is the status the failed finish then meets.
  setStatus("/old.psd", UPLOAD);
  m_library->emitItemStarted("/old.psd", Ext::ACTION_MOVE, Ext::SIDE_LOCAL);
  EXPECT_THAT(deliver(), ElementsAre("syncFileStarted /old.psd", "syncFileMoveStarted /old.psd"));
  // Gives the destination a status other than synchronized, so that the change made by the finish
  // can be seen.
  setStatus("/new.psd", DOWNLOAD);
  m_library->emitItemFinished("/new.psd", Ext::ACTION_MOVE, Ext::SIDE_LOCAL, 3, "file not found");
  std::vector<std::string> log = deliver();
  std::erase(log, "call:synchronize");
  // The move's own event comes first and names both files. The error and the completed event
  // follow for the source alone; "file not found" gives the code 106.
  EXPECT_THAT(log, ElementsAre("syncFileMoveCompleted /old.psd>/new.psd",
                               "syncFileError /old.psd 106", "syncFileCompleted /old.psd"));
  EXPECT_EQ(statusOf("/new.psd"), SYNCED);
  EXPECT_EQ(statusOf("/old.psd"), SYNCED);  // the failed download returns to synchronized
  // "/old.psd" was not made and "/new.psd" was, which is what a finished move should leave, so
  // neither check has anything to log.
  EXPECT_FALSE(logged("moved file source exists"));
  EXPECT_FALSE(logged("moved file destination does not exist"));
  EXPECT_TRUE(engine().needsSynchronizing());
}

TEST_F(JobEventHandlerTest, ConflictRenameMarksBothFilesWithoutCompletingTheItem) {
  put("/c.psd");
  const SyncFilePtr source = SyncFile::create("/c.psd");
  m_library->emitItemStarted("/c.psd", Ext::ACTION_CONFLICT_RENAME, Ext::SIDE_LOCAL);
  EXPECT_THAT(deliver(), ElementsAre("syncFileConflictStarted /c.psd"));
  EXPECT_EQ(source->status(), CONFLICT);
  // Unlike a transfer, the start of a conflict rename leaves the activity alone.
  EXPECT_EQ(source->activity(), "none");

  // The finish names the copy; the original comes from the stack. That is how the completed event
  // below can show both paths.
  m_library->emitItemFinished("/c (copy).psd", Ext::ACTION_CONFLICT_RENAME, Ext::SIDE_LOCAL, 0, "");
  std::vector<std::string> log = deliver();
  std::erase(log, "call:synchronize");
  EXPECT_THAT(log, ElementsAre("syncFileConflictCompleted /c.psd>/c (copy).psd"));
  EXPECT_EQ(statusOf("/c.psd"), DOWNLOAD);
  EXPECT_EQ(statusOf("/c (copy).psd"), UPLOAD);
  EXPECT_TRUE(engine().needsSynchronizing());

  // A failed rename reports on the copy and changes no status.
  m_library->emitItemStarted("/c.psd", Ext::ACTION_CONFLICT_RENAME, Ext::SIDE_LOCAL);
  // The original was a pending download from the rename before, and the new start has made it a
  // conflict again. The failure leaves it there. An empty error text gives the code 1, and the
  // error is reported on the copy, whose status stays synchronized.
  m_library->emitItemFinished("/c2.psd", Ext::ACTION_CONFLICT_RENAME, Ext::SIDE_LOCAL, 5, "");
  log = deliver();
  std::erase(log, "call:synchronize");
  EXPECT_THAT(log, ElementsAre("syncFileConflictStarted /c.psd", "syncFileError /c2.psd 1",
                               "syncFileConflictCompleted /c.psd>/c2.psd"));
  EXPECT_EQ(statusOf("/c.psd"), CONFLICT);
  EXPECT_EQ(statusOf("/c2.psd"), SYNCED);
}

TEST_F(JobEventHandlerTest, ItemErrorsStopOrFailByTheirCode) {
  // The order matters: the values are also positions in the table `after` further down.
  enum Then { STOP, FAIL, GO_ON };
  struct Case {
    const char* message;
    int code;
    Then then;
  };
  const std::vector<Case> cases = {
      {"Request failed with code 401", 105, STOP},
      {"access_token not present in auth response", 104, STOP},
      {"Cannot connect to host", 111, FAIL},
      {"exceeded quota", 215, FAIL},
      {"write: No space left on device", 304, FAIL},
      {"file not found", 106, GO_ON},
      {"stopped by user", 2, GO_ON},
      {"", 1, GO_ON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    startJob();
    std::string message;
    // Keeps the text of the event, which the shared log leaves out. The cast holds because the
    // listener is added for the file error type alone.
    auto listener = rt::makeListener([&](const rt::EventPtr& e) {
      message = static_cast<const SyncFileErrorEvent&>(*e).message();
    });
    engine().addEventListener(SyncFileErrorEvent::SYNC_FILE_ERROR, listener);
    m_library->emitItemStarted("/e.psd", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
    m_library->emitItemFinished("/e.psd", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE, 7, c.message);
    std::vector<std::string> expected = {"syncFileStarted /e.psd",
                                         "syncFileError /e.psd " + std::to_string(c.code),
                                         "syncFileCompleted /e.psd"};
    // Stop and fail both abort at once, but the job goes on until the library reports its end.
    // Until then the engine counts as stopping or failing, as checked below.
    if (c.then != GO_ON) {
      expected.push_back("call:abort");
    }
    EXPECT_EQ(deliverWithoutSynchronize(), expected);
    engine().removeEventListener(SyncFileErrorEvent::SYNC_FILE_ERROR, listener);
    // The event refuses an empty message, so the handler puts its own text in place of an empty
    // one from the library.
    EXPECT_EQ(message, *c.message ? c.message : "The sync library gave no error message.");
    EXPECT_EQ(statusOf("/e.psd"), UPLOAD);  // a failed upload stays pending
    EXPECT_EQ(engine().isStopping(), c.then == STOP);
    EXPECT_EQ(engine().isFailing(), c.then == FAIL);

    // The job's end completes the stop, ends a failed job without a new one, and otherwise
    // starts the job that the item error asked for.
    m_library->emitJobFinished();
    const std::vector<std::vector<std::string>> after = {
        {"syncAborted", "engineStopped"}, {"syncAborted"}, {"syncCompleted", "library:start"}};
    // Picks the expected log by outcome. A stop completes after the aborted event, a failed job
    // ends without a new one, and in the remaining rows the request left by the item's error
    // starts the next job.
    EXPECT_EQ(deliverWithoutSynchronize(), after[c.then]);
    EXPECT_EQ(engine().isStarted(), c.then != STOP);
    // Where the job went on, the next one has already started, so nothing is claimed about the
    // request in that case.
    EXPECT_TRUE(engine().needsSynchronizing() || c.then == GO_ON);
  }
}

TEST_F(JobEventHandlerTest, ThrowingListenersNeverSkipTheEnginesSteps) {
  struct Case {
    const char* name;
    const char* type;  // the event whose listener throws
    bool onHandle;     // the listener sits on a live handle of the item instead of the engine
    const char* message;
    bool stopFirst;  // a stop is under way when the item ends
    bool started;    // after the job's end
    bool failing;    // right after the item
  };
  const std::vector<Case> cases = {
      {"401 item, syncFileError listener", SyncFileErrorEvent::SYNC_FILE_ERROR, false,
       "HTTP code 401", false, false, false},
      {"full disk item, syncFileError listener", SyncFileErrorEvent::SYNC_FILE_ERROR, false,
       "write: No space left on device", false, true, true},
      {"full disk item, handle's status listener", rt::PropertyUpdateEvent::PROPERTY_CHANGE, true,
       "write: No space left on device", false, true, true},
      {"stop, syncAborted listener", SyncEngineEvent::SYNC_ABORTED, false, "file not found", true,
       false, false},
  };
  // Each listener throws in the middle of a sequence, and the flags checked afterwards are the
  // ones set after that point: the stop or fail that follows the error event, or the end of the
  // stop that follows syncAborted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startJob();
    auto thrower = rt::makeListener([](const rt::EventPtr&) { throw rt::IoError("listener broke"); });
    // Held for the whole row, so that the item works on this very handle and a listener added to
    // it is reached.
    const SyncFilePtr handle = SyncFile::create("/e.psd");
    // The cast gives both branches the common base type, so the listener can be added and removed
    // in one way for a file and for the engine.
    rt::EventSender& sender = c.onHandle ? static_cast<rt::EventSender&>(*handle) : engine();
    sender.addEventListener(c.type, thrower);
    // The item's text, "file not found", neither stops nor fails on its own, so the outcome of
    // this row comes from the stop alone.
    if (c.stopFirst) {
      engine().stop();
    }
    m_library->emitItemStarted("/e.psd", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
    m_library->emitItemFinished("/e.psd", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE, 7, c.message);
    deliver();
    EXPECT_EQ(engine().isFailing(), c.failing);
    EXPECT_TRUE(engine().needsSynchronizing());
    m_library->emitJobFinished();
    const std::vector<std::string> log = deliverWithoutSynchronize();
    // The throwing listener does not keep the shared one from logging the event.
    EXPECT_EQ(log.front(), "syncAborted");
    EXPECT_EQ(engine().isStarted(), c.started);
    EXPECT_FALSE(engine().isStopping() || engine().isSynchronizing() || engine().isAborting());
    // A failed job starts no new one at once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "library:start"), 0);
    // The engine is shared by the rows, so a listener left in place would throw in the next one
    // too.
    sender.removeEventListener(c.type, thrower);
    EXPECT_TRUE(logged("listener broke"));
  }
}

TEST_F(JobEventHandlerTest, AFullDiskNeverHoldsAnItemsErrorOrTheFailOfItsJob) {
  // Configuration writes fail for as long as this object lives, here to the end of the test.
  rt::testing::SafeWriteFault diskFull(0);
  m_library->emitItemStarted("/e.psd", Ext::ACTION_COPYNEW, Ext::SIDE_LOCAL);
  m_library->emitItemFinished("/e.psd", Ext::ACTION_COPYNEW, Ext::SIDE_LOCAL, 7,
                              "write: No space left on device");
  // The same events and the same abort as with a working disk: the item's status change is only
  // scheduled to be written, so the full disk cannot throw between these steps.
  EXPECT_EQ(deliverWithoutSynchronize(),
            (std::vector<std::string>{"syncFileStarted /e.psd", "syncFileError /e.psd 304",
                                      "syncFileCompleted /e.psd", "call:abort"}));
  EXPECT_TRUE(engine().isFailing());
  EXPECT_TRUE(engine().needsSynchronizing());
  m_library->emitJobFinished();
  EXPECT_THAT(deliverWithoutSynchronize(), ElementsAre("syncAborted"));
  EXPECT_TRUE(engine().isStarted());
  EXPECT_FALSE(engine().isSynchronizing());
  // The failed write shows in the log alone; the job has ended as usual by now.
  EXPECT_TRUE(logged("SyncEngine failed to write config."));
}

TEST_F(JobEventHandlerTest, ItemsLeftOpenEndWithTheirJob) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"asynchronous error",
       [this] { m_library->emitJobError(SyncEngineError::DWE_ASYNC_ERROR, "x", "y"); }},
      {"stop mid-item",
       [this] {
         engine().stop();
         m_library->emitJobFinished();
       }},
  };
  // The first row leaves "/up.psd" as a pending upload and "/down.psd" as a pending download. The
  // second row starts them again in the same directions, which keeps those statuses, so the checks
  // at the end hold for both rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startJob();
    const SyncFilePtr up = SyncFile::create("/up.psd");
    const SyncFilePtr down = SyncFile::create("/down.psd");
    m_library->emitItemStarted("/up.psd", Ext::ACTION_OVERWRITE, Ext::SIDE_REMOTE);
    m_library->emitItemStarted("/down.psd", Ext::ACTION_COPYNEW, Ext::SIDE_LOCAL);
    deliver();
    ASSERT_EQ(stack().size(), 2u);
    ASSERT_EQ(up->activity(), "uploading");
    // No finish is sent for either item, so the cleared stack and activities below can only come
    // from the end of the job.
    c.end();
    deliver();
    EXPECT_TRUE(stack().empty());
    EXPECT_EQ(up->activity(), "none");
    EXPECT_EQ(down->activity(), "none");
    // Asks the engine as well as the handle, since both give an activity.
    EXPECT_EQ(engine().getFileActivity(up.get()), "none");
    // The statuses stay for the next job to settle.
    EXPECT_EQ(up->status(), UPLOAD);
    EXPECT_EQ(down->status(), DOWNLOAD);
    if (!engine().isStarted()) {
      engine().start();
    }
  }
}

TEST_F(JobEventHandlerTest, AJobsStatusChangesAreWrittenTogetherAndAtItsEnd) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"completed", [this] { m_library->emitJobFinished(); }},
      {"stopped",
       [this] {
         engine().stop();
         m_library->emitJobFinished();
       }},
      {"asynchronous error",
       [this] { m_library->emitJobError(SyncEngineError::DWE_ASYNC_ERROR, "x", "y"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startJob();
    // The row's name is part of the path, so entries stored by an earlier row cannot satisfy or
    // spoil the checks of this one.
    const std::string path = std::string("/") + c.name;
    m_library->emitItemStarted(path + "-1", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
    m_library->emitItemStarted(path + "-2", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
    deliver();
    // Nothing of the job's changes is on disk at once; within the interval both are, together.
    EXPECT_THAT(storedStatuses(), Not(HasSubstr(path)));
    // One millisecond before the delay is over nothing may be written; the next millisecond brings
    // both changes together.
    m_rt.loop().advance(SyncRoot::CONFIG_WRITE_DELAY_MS - 1);
    EXPECT_THAT(storedStatuses(), Not(HasSubstr(path)));
    m_rt.loop().advance(1);
    EXPECT_THAT(storedStatuses(), HasSubstr(path + "-1"));
    EXPECT_THAT(storedStatuses(), HasSubstr(path + "-2"));
    // The end of the job writes what came since, without waiting.
    m_library->emitItemFinished(path + "-2", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE, 0, "");
    c.end();
    deliver();
    // The finish returned this file to synchronized, and a synchronized file has no stored entry.
    // Its entry was on disk a moment ago, so its absence shows that the end of the job wrote
    // again.
    EXPECT_THAT(storedStatuses(), Not(HasSubstr(path + "-2")));
    // The flush has also used up the scheduled write, so none is left to come later.
    EXPECT_FALSE(Access::root(engine()).configWriteDue());
    if (!engine().isStarted()) {
      engine().start();
    }
  }
}

// --- changed files --------------------------------------------------------------------------

TEST_F(JobEventHandlerTest, ChangedFilesMarksSynchronizedLocalFilesInOneWrite) {
  for (const char* path : {"/a", "/b", "/d/c", "/up"}) {
    put(path);
  }
  // A file that already waits for its upload, to show that a changed-files notice does not replace
  // that status.
  setStatus("/up", UPLOAD);
  const SyncFilePtr a = SyncFile::create("/a");
  const SyncFilePtr c = SyncFile::create("/d/c");
  // While the batch runs, nothing of it is on disk yet.
  std::string onDiskDuringBatch;
  // Runs when "/d/c" changes, after "/a" and "/b" of the same batch were marked. What it reads
  // from disk therefore shows whether those two were written one by one.
  auto listener =
      rt::makeListener([&](const rt::EventPtr&) { onDiskDuringBatch = storedStatuses(); });
  c->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, listener);
  // "/d//c" must reach the handle of "/d/c". "/missing" has no file on disk and is passed over,
  // and "/../escape" leaves the tree and is refused; the rest of the list is handled regardless.
  m_library->emitChangedFiles({"/a", "/b", "/d//c", "/up", "/missing", "/../escape"});
  deliver();
  // Lets the scheduled write happen, so that the stored statuses can be compared below.
  m_rt.loop().advance(SyncRoot::CONFIG_WRITE_DELAY_MS);
  EXPECT_EQ(a->status(), DOWNLOAD);
  EXPECT_EQ(c->status(), DOWNLOAD);
  EXPECT_EQ(rt::parseJson(onDiskDuringBatch), rt::parseJson(R"({"/up":"unsynchronized_upload"})"));
  EXPECT_EQ(rt::parseJson(storedStatuses()),
            rt::parseJson(R"({"/up":"unsynchronized_upload","/a":"unsynchronized_download",
                             "/b":"unsynchronized_download","/d/c":"unsynchronized_download"})"));
  EXPECT_TRUE(logged("changed file path refused"));
}

// --- notices that cannot be read ----------------------------------------------------------

TEST_F(JobEventHandlerTest, UnreadableNoticesAreLoggedAndDropped) {
  setStatus("/kept", UPLOAD);
  const std::string before = storedStatuses();
  struct Case {
    const char* code;
    const char* level;
    const char* logLine;
  };
  // The order of the rows matters. Three item starts with unusable paths each push an empty place,
  // and the first three finishes each pop one and are dropped. The fourth finish then finds the
  // stack empty, which gives the other message.
  const std::vector<Case> cases = {
      {"9", "", "unknown event code,9"},
      {"99999999999999999999999", "{}", "unknown event code,99999999999999999999999"},
      {"-1", "{}", "unknown event code,-1"},
      {"2", "{not json", "JsonError"},
      {"2", R"({"percentComplete":"50"})", "job progress without percentComplete"},
      {"4", R"({"action":1,"side":1})", "item without path"},
      {"4", R"({"path":"kept","action":1,"side":1})", "Path is not rooted in /."},
      {"4", R"({"path":"/../../etc/passwd","action":1,"side":1})", "Path leaves its directory."},
      {"6", R"({"path":"/kept","action":1,"side":1,"errorCode":0})", "item finished dropped"},
      {"6", R"({"path":"/kept","action":1,"side":1,"errorCode":0})", "item finished dropped"},
      {"6", R"({"path":"/kept","action":1,"side":1,"errorCode":0})", "item finished dropped"},
      {"6", R"({"path":"/kept","action":1,"side":1,"errorCode":0})",
       "item finished without item started"},
      {"5", R"({"path":"/kept","bytesCompleted":-1,"bytesTotal":10})", "item progress refused"},
      {"5", R"({"path":"/kept"})", "item progress without byte counts"},
      {"7", R"({"paths":"/kept"})", "changed files without paths"},
      {"7", R"({"paths":[3,null]})", "changed file path is not a text"},
      {"1", "[1,2]", "payload is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.level);
    m_library->emitStatus(c.code, c.level);
    std::vector<std::string> log = deliver();
    // The start of a job needs nothing from its payload, so an array in its place is logged and
    // the notice still counts. The other rows must send no event.
    if (std::string_view(c.code) == "1") {
      EXPECT_THAT(log, ElementsAre("syncStarted"));
    } else {
      EXPECT_THAT(log, IsEmpty());
    }
    EXPECT_TRUE(logged(c.logLine));
  }
  // "/kept" is named in many of the rows, yet its stored status has not moved.
  EXPECT_EQ(storedStatuses(), before);
  EXPECT_TRUE(stack().empty());
  // A code text that is no number reads as 0: the error notice.
  m_library->emitStatus("abc", R"({"code":11,"message":"x","errorMessage":"x"})");
  std::vector<std::string> log = deliver();
  std::erase(log, "call:synchronize");
  EXPECT_THAT(log, ElementsAre("syncError:1", "syncAborted"));
}

TEST_F(JobEventHandlerTest, ItemWithoutResultCountsAsFailed) {
  setStatus("/u", UPLOAD);
  m_library->emitItemStarted("/u", Ext::ACTION_OVERWRITE, Ext::SIDE_REMOTE);
  // The payload lacks both "errorCode" and "errorMessage". The first makes the item count as
  // failed, the second leads to the code 1, and the upload stays pending as after a reported
  // failure.
  m_library->emitStatus("6", R"({"path":"/u","action":2,"side":1})");
  std::vector<std::string> log = deliver();
  std::erase(log, "call:synchronize");
  EXPECT_THAT(log, ElementsAre("syncFileStarted /u", "syncFileError /u 1", "syncFileCompleted /u"));
  EXPECT_EQ(statusOf("/u"), UPLOAD);
  EXPECT_TRUE(logged("item finished without errorCode"));
}

TEST_F(JobEventHandlerTest, ListenerExceptionStaysOutOfTheLoop) {
  auto thrower = rt::makeListener([](const rt::EventPtr&) { throw rt::IoError("listener broke"); });
  // Added beside the fixture's own listener, which still logs the start.
  engine().addEventListener(SyncFileEvent::SYNC_FILE_STARTED, thrower);
  m_library->emitItemStarted("/x", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
  m_library->emitItemFinished("/x", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE, 0, "");
  std::vector<std::string> log = deliver();
  // The finish runs in full because its start is on the stack, although handling of the start was
  // cut short by the exception.
  EXPECT_THAT(log, ElementsAre("syncFileStarted /x", "syncFileCreated /x", "syncFileCompleted /x"));
  EXPECT_TRUE(logged("listener broke"));
  EXPECT_TRUE(stack().empty());  // the start was still pushed, so the finish paired with it
}

TEST_F(JobEventHandlerTest, FailedConfigWritesNeitherBreakThePairingNorHoldTheJob) {
  // Lives to the end of the test, so both the scheduled write and the writes at the job's end
  // fail.
  rt::testing::SafeWriteFault diskFull(0);
  m_library->emitItemStarted("/x", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
  // The status changes in memory and the item goes on; its write is due later.
  EXPECT_THAT(deliver(), ElementsAre("syncFileStarted /x"));
  EXPECT_EQ(statusOf("/x"), UPLOAD);
  ASSERT_EQ(stack().size(), 1u);
  EXPECT_EQ(stack().back()->path(), "/x");
  // The scheduled write is tried now, fails and is logged; the item stays open on the stack.
  m_rt.loop().advance(SyncRoot::CONFIG_WRITE_DELAY_MS);
  EXPECT_TRUE(logged("SyncEngine failed to write config."));

  m_library->emitJobFinished();
  // Recording the time of the successful job fails as well. The handler catches that, so the
  // completed event and the request for the next job still follow.
  EXPECT_THAT(deliver(), ElementsAre("syncCompleted", "call:synchronize"));
  EXPECT_FALSE(engine().isSynchronizing());
  EXPECT_TRUE(stack().empty());
}

TEST_F(JobEventHandlerTest, AStopAsTheJobEndsStillRecordsAndAnnouncesItsEnd) {
  // A listener that stops the engine as soon as no job runs (a "sync once" button).
  auto stopWhenIdle = rt::makeListener([](const rt::EventPtr& e) {
    const auto& change = static_cast<const rt::PropertyUpdateEvent&>(*e);
    // The listener gets changes of other properties too, so it looks for the one that tells that
    // the job is over.
    if (change.property() == "isSynchronizing" && !change.newValue().value().toBool()) {
      SyncEngine::instance().stop();
    }
  });
  engine().addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, stopWhenIdle);
  const SyncFilePtr open = SyncFile::create("/open.psd");
  m_library->emitItemStarted("/open.psd", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE);
  deliver();
  m_library->emitJobFinished();
  // The change of the flag calls the listener in the middle of `onJobFinished`. With no job
  // running any more, its stop completes at once, which logs the abort and engineStopped. The
  // handler then goes on, records the time, clears the open item and announces the end; the final
  // `synchronize` starts nothing on a stopped engine.
  EXPECT_THAT(deliverWithoutSynchronize(),
              ElementsAre("call:abort", "engineStopped", "syncCompleted"));
  EXPECT_FALSE(engine().isStarted());
  EXPECT_TRUE(stack().empty());
  EXPECT_EQ(open->activity(), "none");
  EXPECT_NE(engine().lastSuccessfulSync(), nullptr);
  engine().removeEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, stopWhenIdle);
}

TEST_F(JobEventHandlerTest, AStatusWhoseWriteFailedIsWrittenAtStopAndTerminate) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"stop", [] { engine().stop(); }},
      {"terminate",
       [] {
         engine().stop();
         engine().terminate();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startJob();
    // Ends the job first, so that the stop below finds no job to wait for and has to do its
    // writing itself.
    m_library->emitJobFinished();
    deliver();
    const std::string path = std::string("/") + c.name + ".psd";
    {
      // Limited to this block: the disk is full for the change alone and works again for the stop.
      // The exception reaches the caller, but the new status stays in memory.
      rt::testing::SafeWriteFault diskFull(0);
      EXPECT_THROW(engine().notifyChanged(SyncFile::create(path)), rt::IoError);
    }
    c.end();
    EXPECT_THAT(storedStatuses(), HasSubstr(path));
    // After the terminate row the engine has to read its configuration again, so the status
    // checked below then comes from the disk and not from memory.
    if (!engine().isInitialized()) {
      engine().initialize(std::make_shared<rt::File>(root()));
    }
    EXPECT_EQ(statusOf(path), UPLOAD);
  }
}

TEST_F(JobEventHandlerTest, AListenerMayDropTheEngineInsideItsCalls) {
  struct Case {
    const char* name;
    const char* type;  // the event whose listener drops the singleton
    bool onHandle;     // the listener sits on a live handle of "/f" instead of the engine
    std::function<void()> go;
  };
  const std::vector<Case> cases = {
      {"engineStopped of a stop while idle", SyncEngineEvent::ENGINE_STOPPED, false,
       [this] {
         m_library->emitJobFinished();
         deliver();
         engine().stop();
       }},
      {"a job asked for", rt::PropertyUpdateEvent::PROPERTY_CHANGE, false,
       [] { engine().setNeedsSynchronizing(true); }},
      {"a handle's status", rt::PropertyUpdateEvent::PROPERTY_CHANGE, true,
       [] { setStatus("/f", UPLOAD); }},
      {"syncCompleted", SyncEngineEvent::SYNC_COMPLETED, false,
       [this] { m_library->emitJobFinished(); }},
      {"syncFileStarted on the handle", SyncFileEvent::SYNC_FILE_STARTED, true,
       [this] { m_library->emitItemStarted("/f", Ext::ACTION_COPYNEW, Ext::SIDE_REMOTE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before dropped the engine, so the one found here is new and needs the fixture's
    // settings again.
    if (!engine().isInitialized()) {
      engine().setServerEndpoint("sync.example.test");
      engine().initialize(std::make_shared<rt::File>(root()));
      engine().setAccessToken("token");
      engine().setUserId("u1");
    }
    startJob();
    bool dropped = false;
    auto drop = rt::makeListener([&](const rt::EventPtr&) {
      // Drops the engine on the first event only. The steps that follow may send the same type
      // again, and by then there is nothing left to drop.
      if (!std::exchange(dropped, true)) {
        resetSyncEngineForTesting();
      }
    });
    // Outlives the engine in the rows that listen on the file, so its listeners can be reached
    // while the engine goes.
    const SyncFilePtr handle = SyncFile::create("/f");
    rt::EventSender& sender = c.onHandle ? static_cast<rt::EventSender&>(*handle) : engine();
    sender.addEventListener(c.type, drop);
    // From here on `sender` may refer to an engine that is gone, so the listener is not removed as
    // in the other tests.
    c.go();
    // The engine that was dropped finishes its own steps, then goes on a later turn.
    m_rt.loop().runUntilIdle();
    EXPECT_TRUE(dropped);
    // Asks the singleton that has taken the place of the dropped one, and nothing has initialized
    // it yet.
    EXPECT_FALSE(engine().isInitialized());
  }
}

}  // namespace
}  // namespace dw::sync::internal

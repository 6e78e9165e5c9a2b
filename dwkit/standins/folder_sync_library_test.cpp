/*
 * Runs whole sync jobs between two folders in a temporary directory and checks both what the files
 * look like afterwards and which notices came on the way. The fixture installs the library in a
 * test runtime, opens a context on it and collects its status events as parsed notices. A job
 * moves only while the loop runs, so tests start it, run the loop until idle and then compare.
 * Several tests run a second job to show that the saved state leaves nothing to do. The last test
 * checks the path helpers alone, without a library or loop.
 */
#include "dwkit/standins/folder_sync_library.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/internal/folder_sync_paths.h"

namespace dw::standins {
namespace {

namespace fs = std::filesystem;

// One status event in parsed form: the code as a number, and the JSON text of the event's level as
// a value. An event with an empty level has a default value as its payload.
struct Notice {
  int code;
  rt::Value payload;
};

std::string readFile(const fs::path& file) {
  return rt::testing::contentOf(rt::File(file.string()));
}

// Makes missing parent folders first, so tests can name nested paths directly. The stream is a
// temporary, so the file is flushed and closed when the statement ends; changeFile relies on that
// when it sets the time afterwards.
void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Rewrites a file with new bytes and a modification time clearly after the old one, so the
// change shows even on file systems with coarse times.
void changeFile(const fs::path& file, const std::string& bytes) {
  // Read before the write, which sets a new time of its own.
  const auto before = fs::last_write_time(file);
  writeFile(file, bytes);
  // Has to come after the write, or the write would replace this time. The library tells a changed
  // file by size and modification time, so the ten seconds make even a change of equal length
  // count.
  fs::last_write_time(file, before + std::chrono::seconds(10));
}

class FolderSyncLibraryTest : public ::testing::Test {
 protected:
  // The local tree has to exist before a job, or "start" answers RET_ERR_JOB_INVLD_LCONNECTOID.
  // The library is installed before the context is opened, because the registry finds it under
  // EXTENSION_ID.
  FolderSyncLibraryTest()
      : m_local(fs::path(m_dir.path()) / "files"), m_cloudRoot(fs::path(m_dir.path()) / "cloud") {
    fs::create_directories(m_local);
    fs::create_directories(m_cloudRoot / "host");
    m_library = FolderSyncLibrary::install(m_rt.extensions(), m_rt.loop(), m_cloudRoot.string());
    m_context = m_rt.extensions().open(SyncLibraryNotices::EXTENSION_ID, "");
    m_listener = rt::makeListener([this](const rt::EventPtr& event) {
      // The cast holds because the listener is added for the STATUS event type alone.
      auto status = std::static_pointer_cast<rt::StatusReportEvent>(event);
      m_notices.push_back({std::stoi(status->code()),
                           status->level().empty() ? rt::Value() : rt::parseJson(status->level())});
    });
    m_context->addEventListener(rt::StatusReportEvent::STATUS, m_listener);
  }

  fs::path cloud() const { return m_cloudRoot / "host"; }

  // Goes through the extension context, as the engine's calls would, and gives the library's
  // return code. RET_OK means only that the job was accepted; its items are done once the loop
  // runs.
  int start(const std::string& endpoint = "dwsy://host", rt::Value filter = rt::Value(),
            const std::string& suffix = " (conflict %YYYY%-%MM%-%DD%)") {
    return static_cast<int>(
        m_context->call("start", startArgs(endpoint, std::move(filter), suffix)).toInt());
  }

  // The arguments of "start" for a job between the local tree and the cloud folder `endpoint`.
  std::vector<rt::Value> startArgs(const std::string& endpoint = "dwsy://host",
                                   rt::Value filter = rt::Value(),
                                   const std::string& suffix = " (conflict %YYYY%-%MM%-%DD%)") {
    // The arguments are told apart by position: the endpoint comes first, the local tree third,
    // the include filter sixth and the conflict suffix last.
    return {endpoint,
            (fs::path(m_dir.path()) / "tmp").string(),
            "file://" + m_local.string(),
            (fs::path(m_dir.path()) / "cacert.pem").string(),
            "token",
            std::move(filter),
            std::uint32_t(0),
            std::uint32_t(0),
            rt::Value(),
            std::uint32_t(0),
            rt::Value(),
            rt::Value(),
            suffix};
  }

  // Runs one whole job and gives its notices.
  std::vector<Notice> job(rt::Value filter = rt::Value()) {
    // Cleared before the start, so the result holds the notices of this job alone. Each step
    // queues the next one, so an idle loop means the job is over. The result is a copy, which a
    // later job() call leaves untouched.
    m_notices.clear();
    EXPECT_EQ(start("dwsy://host", std::move(filter)), FolderSyncLibrary::RET_OK);
    m_rt.loop().runUntilIdle();
    EXPECT_FALSE(m_library->isRunning());
    return m_notices;
  }

  // The items of a job as "path action side" texts, from their finished notices.
  static std::vector<std::string> finishedItems(const std::vector<Notice>& notices) {
    // Side is the side that the action changes, 0 for local and 1 for cloud. The actions used here
    // are 0 unknown, 1 copy new, 2 overwrite, 3 delete and 4 conflict rename. So "/a.txt 1 1" is a
    // new file copied up, and "/x 3 0" would be a local delete. An item with an error code fails
    // the test but is still listed.
    std::vector<std::string> items;
    for (const auto& n : notices) {
      if (n.code == 6) {
        EXPECT_EQ(n.payload.find("errorCode")->toNumber(), 0) << n.payload.toString();
        items.push_back(n.payload.find("path")->asString() + " " +
                        rt::numberToString(n.payload.find("action")->toNumber()) + " " +
                        rt::numberToString(n.payload.find("side")->toNumber()));
      }
    }
    return items;
  }

  // Holds the loop, which must outlive the library. Members are destroyed in reverse order, so it
  // has to stay declared above m_library.
  rt::testing::TestRuntime m_rt;
  // Declared above m_local and m_cloudRoot, whose initialisers read its path.
  rt::testing::TempDir m_dir;
  fs::path m_local;
  fs::path m_cloudRoot;
  std::shared_ptr<FolderSyncLibrary> m_library;
  std::shared_ptr<rt::ExtensionContext> m_context;
  std::shared_ptr<rt::EventListener> m_listener;
  // Filled by the listener and emptied by job(). Tests that call start() themselves read it
  // directly.
  std::vector<Notice> m_notices;
};

TEST_F(FolderSyncLibraryTest, FirstJobCopiesBothWaysWithNoticesInOrder) {
  writeFile(m_local / "a.txt", "local a");
  writeFile(cloud() / "sub" / "b.txt", "cloud b");

  const std::vector<Notice> notices = job();

  EXPECT_EQ(readFile(cloud() / "a.txt"), "local a");
  EXPECT_EQ(readFile(m_local / "sub" / "b.txt"), "cloud b");
  std::vector<int> codes;
  for (const auto& n : notices)
    codes.push_back(n.code);
  // Job started, progress 0 and 49, changed files, progress 50, then started, copy progress,
  // finished and overall progress for each of the two files, and job finished last.
  const std::vector<int> expected = {1, 2, 2, 7, 2, 4, 5, 6, 2, 4, 5, 6, 2, 3};
  EXPECT_EQ(codes, expected);
  // Stops the test on a mismatch, since the lines below index into the notices by position.
  ASSERT_EQ(codes, expected);
  // Only the cloud's news is listed, so "/a.txt", which is new on the local side, is absent.
  EXPECT_EQ(rt::toJson(notices[3].payload), R"({"paths":["/sub/b.txt"]})");
  EXPECT_EQ(rt::toJson(notices[5].payload), R"({"path":"/a.txt","action":1,"side":1})");
  EXPECT_EQ(rt::toJson(notices[6].payload),
            R"({"path":"/a.txt","bytesCompleted":7,"bytesTotal":7})");
  EXPECT_EQ(finishedItems(notices), (std::vector<std::string>{"/a.txt 1 1", "/sub/b.txt 1 0"}));
  // Progress: the analysis below 50, then the transfer up to 100, never lower.
  std::vector<double> percents;
  for (const auto& n : notices) {
    if (n.code == 2)
      percents.push_back(n.payload.find("percentComplete")->toNumber());
  }
  // The two items share the upper half evenly: 50 + 50 / 2 = 75 after the first, 100 after the
  // second.
  EXPECT_EQ(percents, (std::vector<double>{0, 49, 50, 75, 100}));

  // Nothing changed since: the next job has no items and still reaches 100 %.
  const std::vector<Notice> again = job();
  EXPECT_TRUE(finishedItems(again).empty());
  // Without this check, size() - 2 could wrap around to a huge index.
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(again[again.size() - 2].payload.find("percentComplete")->toNumber(), 100);
  EXPECT_EQ(again.back().code, 3);
}

TEST_F(FolderSyncLibraryTest, ChangesAndDeletesSinceTheLastJobGoTheRightWay) {
  for (const char* name : {"up.txt", "down.txt", "gone-here.txt", "gone-there.txt"}) {
    writeFile(m_local / name, "v1");
  }
  // Brings both sides level and records the state. Without that record, a file missing on one side
  // would look like a new file on the other and be copied back instead of deleted.
  job();
  changeFile(m_local / "up.txt", "local v2");
  changeFile(cloud() / "down.txt", "cloud v2");
  fs::remove(m_local / "gone-here.txt");
  fs::remove(cloud() / "gone-there.txt");

  const std::vector<Notice> notices = job();

  // A file changed or deleted on one side has the same done to it on the other: "gone-here.txt"
  // vanished locally, so it is deleted on side 1.
  EXPECT_EQ(finishedItems(notices),
            (std::vector<std::string>{"/down.txt 2 0", "/gone-here.txt 3 1", "/gone-there.txt 3 0",
                                      "/up.txt 2 1"}));
  EXPECT_EQ(readFile(cloud() / "up.txt"), "local v2");
  EXPECT_EQ(readFile(m_local / "down.txt"), "cloud v2");
  EXPECT_FALSE(fs::exists(cloud() / "gone-here.txt"));
  EXPECT_FALSE(fs::exists(m_local / "gone-there.txt"));
  // Index 3 follows job started and the two analysis notices. The cloud's overwrite and its delete
  // are both listed; the local changes are not.
  EXPECT_EQ(rt::toJson(notices[3].payload), R"({"paths":["/down.txt","/gone-there.txt"]})");
  EXPECT_TRUE(finishedItems(job()).empty());
}

TEST_F(FolderSyncLibraryTest, BothSidesChangedMakesADatedConflictCopy) {
  writeFile(m_local / "p.psd", "v1");
  job();
  changeFile(m_local / "p.psd", "local v2");
  changeFile(cloud() / "p.psd", "cloud v2!");

  const std::vector<Notice> notices = job();

  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &today);
  // The suffix goes before the extension, so on 5 January 2027 the copy is "/p (conflict
  // 2027-01-05).psd".
  const std::string copy = std::string("/p (conflict ") + date + ").psd";
  // The cloud's version comes down as an item of its own, then the copy goes up.
  EXPECT_EQ(finishedItems(notices),
            (std::vector<std::string>{copy + " 4 0", "/p.psd 1 0", copy + " 1 1"}));
  bool startedUnderOldName = false;
  // The rename's started notice carries the old name, while its finished notice carries the copy's
  // name, so finishedItems() alone would not show the old one.
  for (const auto& n : notices) {
    startedUnderOldName |= n.code == 4 && n.payload.find("path")->asString() == "/p.psd" &&
                           n.payload.find("action")->toNumber() == 4;
  }
  EXPECT_TRUE(startedUnderOldName);
  EXPECT_EQ(readFile(m_local / "p.psd"), "cloud v2!");
  EXPECT_EQ(readFile(cloud() / "p.psd"), "cloud v2!");
  // substr(1) drops the leading "/". Joining a path with an absolute one discards the left side,
  // so the check would otherwise look at the root of the file system.
  EXPECT_EQ(readFile(m_local / copy.substr(1)), "local v2");
  EXPECT_EQ(readFile(cloud() / copy.substr(1)), "local v2");
  EXPECT_TRUE(finishedItems(job()).empty());
}

TEST_F(FolderSyncLibraryTest, FilesAlreadyAlikeOnBothSidesAreReportedAsInSync) {
  // As after a change of user: the state is gone, both trees hold the same files.
  writeFile(m_local / "same.psd", "alike");
  writeFile(cloud() / "same.psd", "alike");
  writeFile(m_local / "d" / "also.txt", "alike too");
  writeFile(cloud() / "d" / "also.txt", "alike too");
  const auto before = fs::last_write_time(cloud() / "same.psd");

  const std::vector<Notice> notices = job();

  // Action 0 on side 1 moves nothing; it tells the engine that the file is in sync.
  EXPECT_EQ(finishedItems(notices), (std::vector<std::string>{"/d/also.txt 0 1", "/same.psd 0 1"}));
  for (const auto& n : notices) {
    EXPECT_NE(n.code, 5) << "nothing is copied";
    EXPECT_NE(n.code, 7) << "nothing changed in the cloud";
  }
  // An unchanged time shows that the file was not rewritten with the same bytes.
  EXPECT_EQ(fs::last_write_time(cloud() / "same.psd"), before);
  EXPECT_TRUE(finishedItems(job()).empty());
}

TEST_F(FolderSyncLibraryTest, StateFolderStaysOnItsSideAndIsWrittenWhole) {
  // Only the folder atop each tree is left out. The third file has the same name one level down
  // and must be synced like any other.
  writeFile(m_local / "_gsdata_" / "mine", "x");
  writeFile(cloud() / "_gsdata_" / "theirs", "y");
  writeFile(cloud() / "sub" / "_gsdata_", "a file of that name deeper down is data");

  const std::vector<Notice> notices = job();

  EXPECT_EQ(finishedItems(notices), (std::vector<std::string>{"/sub/_gsdata_ 1 0"}));
  EXPECT_FALSE(fs::exists(cloud() / "_gsdata_" / "mine"));
  EXPECT_FALSE(fs::exists(m_local / "_gsdata_" / "theirs"));
  const rt::Value state = rt::parseJson(readFile(m_local / "_gsdata_" / "state.json"));
  EXPECT_NE(state.find("files")->find("/sub/_gsdata_"), nullptr);
  for (const auto& entry : fs::directory_iterator(m_local / "_gsdata_")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("._dwsync_"));
  }
}

TEST_F(FolderSyncLibraryTest, IncludeFilterLimitsTheJob) {
  writeFile(m_local / "a.psd", "1");
  writeFile(m_local / "a.txt", "2");
  writeFile(m_local / "docs" / "deep" / "n.md", "3");
  writeFile(m_local / "other" / "n.md", "4");

  const std::vector<Notice> notices = job(rt::Value("*.psd\ndocs/**"));

  EXPECT_EQ(finishedItems(notices),
            (std::vector<std::string>{"/a.psd 1 1", "/docs/deep/n.md 1 1"}));
}

TEST_F(FolderSyncLibraryTest, RefusesEndpointsThatClimbOutOfTheCloudRoot) {
  for (const char* endpoint :
       {"dwsy://..", "dwsy://.", "dwsy://", "dwsy://host/../..", "dwsy://a\\b", "https://host"}) {
    SCOPED_TRACE(endpoint);
    m_notices.clear();
    EXPECT_EQ(start(endpoint), FolderSyncLibrary::RET_ERR_JOB_INVLD_RCONNECTOID);
    // Running the loop shows that a refused start left no step queued that would send notices
    // later.
    m_rt.loop().runUntilIdle();
    EXPECT_TRUE(m_notices.empty());
    EXPECT_FALSE(m_library->isRunning());
  }
}

TEST_F(FolderSyncLibraryTest, LinksAndPlantedStatePathsNeverReachOutside) {
  // Lies beside both "files" and "cloud", so "/../outside/secret.txt" resolved against either tree
  // would land on this file.
  const fs::path outside = fs::path(m_dir.path()) / "outside";
  writeFile(outside / "secret.txt", "secret");
  fs::create_directory_symlink(outside, cloud() / "linked");
  fs::create_symlink(outside / "secret.txt", cloud() / "link.txt");
  // A state naming a path outside the tree must not make the job delete it.
  writeFile(m_local / "_gsdata_" / "state.json",
            R"({"version":1,"files":{"/../outside/secret.txt":{"local":"6 1","cloud":"6 1"}}})");

  const std::vector<Notice> notices = job();

  EXPECT_TRUE(finishedItems(notices).empty());
  EXPECT_FALSE(fs::exists(m_local / "linked"));
  EXPECT_FALSE(fs::exists(m_local / "link.txt"));
  EXPECT_EQ(readFile(outside / "secret.txt"), "secret");
}

TEST_F(FolderSyncLibraryTest, OneJobAtATimeAndStopEndsItWithJobFinished) {
  EXPECT_EQ(m_context->call("stop", {rt::Value()}).toInt(),
            FolderSyncLibrary::RET_ERR_JOB_NOT_RUNNING);
  writeFile(m_local / "a.txt", "a");
  writeFile(m_local / "b.txt", "b");
  ASSERT_EQ(start(), FolderSyncLibrary::RET_OK);
  EXPECT_EQ(start(), FolderSyncLibrary::RET_ERR_JOB_RUNNING);
  // The loop has not run since the start, so the job ends before its first item; job finished
  // still has to be the last notice.
  EXPECT_EQ(m_context->call("stop", {rt::Value()}).toInt(), FolderSyncLibrary::RET_OK);
  m_rt.loop().runUntilIdle();

  EXPECT_TRUE(finishedItems(m_notices).empty());
  ASSERT_FALSE(m_notices.empty());
  EXPECT_EQ(m_notices.back().code, 3);
  EXPECT_FALSE(m_library->isRunning());
  // What was not done is done by the next job.
  EXPECT_EQ(finishedItems(job()), (std::vector<std::string>{"/a.txt 1 1", "/b.txt 1 1"}));
}

TEST_F(FolderSyncLibraryTest, RunsItsJobWhateverOwnsItAndNothingRunsAfterItsDeath) {
  writeFile(m_local / "a.txt", "a");
  writeFile(m_local / "b.txt", "b");
  {
    // Not owned by a shared pointer: a member of its host, say.
    FolderSyncLibrary plain(m_rt.loop(), m_cloudRoot.string());
    // Called on the object itself, with no context opened on it, so no notifier is set. The job
    // must run to its end without one.
    ASSERT_EQ(plain.call("start", startArgs()).toInt(), FolderSyncLibrary::RET_OK);
    m_rt.loop().runUntilIdle();
    EXPECT_FALSE(plain.isRunning());
    EXPECT_EQ(readFile(cloud() / "a.txt"), "a");
  }
  // Gives the next library something to copy. The cloud still holding "b" at the end then proves
  // that the queued step did nothing.
  changeFile(m_local / "b.txt", "b2");
  {
    // Destroyed with its job's next step queued: the step does nothing.
    auto doomed = std::make_unique<FolderSyncLibrary>(m_rt.loop(), m_cloudRoot.string());
    ASSERT_EQ(doomed->call("start", startArgs()).toInt(), FolderSyncLibrary::RET_OK);
    doomed.reset();
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(readFile(cloud() / "b.txt"), "b");
  }
}

TEST_F(FolderSyncLibraryTest, AnswersTheOtherCalls) {
  EXPECT_EQ(m_context->call("initialize", {true, "app", "/data/data/ezo.app"}).toInt(), 0);
  m_library->setDeviceNames("Maker", "Model 1");
  EXPECT_EQ(m_context->call("getDeviceManufacturer", {rt::Value()}).asString(), "Maker");
  EXPECT_EQ(m_context->call("getDeviceModel", {rt::Value()}).asString(), "Model 1");
  // 21 is RET_ERR_JOB_RUNNING.
  EXPECT_EQ(m_context->call("getReturnCodeText", {21}).asString(), "A job is already running");
  EXPECT_TRUE(m_context->call("setBandwidthLimit", {std::uint32_t(1), std::uint32_t(2)}).isNull());
  m_context->call("log", {3, "app:SyncEngine", "hello"});
  const auto lines = m_rt.debugLines();
  ASSERT_FALSE(lines.empty());
  // The line joins the second and third arguments with ": "; the leading number does not appear in
  // it.
  EXPECT_EQ(lines.back(), "app:SyncEngine: hello");
}

TEST(FolderSyncPaths, GlobAndSoundPaths) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // In "a/xb/c/x1.txt" the first "x" is a false start, since "*" cannot cross the "/" after "xb".
  // The matcher has to let "**" grow to "a/xb/c" before "x*.txt" fits "x1.txt". A "*" may also
  // match nothing, as in the case with empty text.
  const Case cases[] = {
      {"*.psd", "a.psd", true},
      {"*.psd", "a/b.psd", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"docs/**", "docs/x/y.md", true},
      {"**/x*.txt", "a/xb/c/x1.txt", true},
      {"**/x*.txt", "a/xb/c.txt", false},
      {"", "", true},
      {"*", "", true},
      {"a*", "b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(internal::globMatches(c.pattern, c.text), c.matches);
  }
  // A sound path starts with exactly one "/", does not end in one, and has no "." or ".." segment
  // and no backslash.
  for (const char* bad : {"", "/", "a", "//a", "/a/", "/a/../b", "/./a", "/a\\b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(internal::isSoundSyncPath(bad));
  }
  EXPECT_TRUE(internal::isSoundSyncPath("/a b/c.d"));
  // The leading dot of ".hidden" starts no extension, and the dot in the folder "d.x" does not
  // count, so the suffix goes at the end. With "a.b.psd" the last dot decides.
  EXPECT_EQ(internal::conflictCopyPath("/d.x/.hidden", " (c)"), "/d.x/.hidden (c)");
  EXPECT_EQ(internal::conflictCopyPath("/d/a.b.psd", " (c)"), "/d/a.b (c).psd");
  // Month and day are padded to two digits, so 1 and 5 become "01" and "05".
  EXPECT_EQ(internal::fillDate("%YYYY%-%MM%-%DD%", 2027, 1, 5), "2027-01-05");
}

}  // namespace
}  // namespace dw::standins

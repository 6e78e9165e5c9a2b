// The engine's per-file bookkeeping: status and activity stores, local changes, event routing,
// the registry of live handles, the reset at a change of user and the directory settling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/safe_write_fault.h"
#include "dwkit/sync/testing/sync_files_test_fixture.h"
#include "dwkit/sync/sync_file_activity.h"
#include "dwkit/sync/sync_file_event.h"
#include "dwkit/sync/sync_file_status.h"

namespace dw::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Access = internal::SyncEngineTestAccess;
using SyncEngineFilesTest = internal::SyncFilesTest;

constexpr std::string_view UPLOAD = SyncFileStatus::UNSYNCHRONIZED_UPLOAD;
constexpr std::string_view DOWNLOAD = SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD;
constexpr std::string_view CONFLICT = SyncFileStatus::UNSYNCHRONIZED_CONFLICT;
constexpr std::string_view SYNCED = SyncFileStatus::SYNCHRONIZED;

TEST_F(SyncEngineFilesTest, StatusIsStoredAndAnnouncedOnlyWhenItChanges) {
  SyncFilePtr first = SyncFile::construct(std::string("/a.psd"));
  SyncFilePtr second = SyncFile::construct(std::string("/a.psd"));
  watch(first, "first");
  watch(second, "second");

  Access::setFileStatus(engine(), first, UPLOAD);
  EXPECT_EQ(storedStatuses(), R"({"/a.psd":"unsynchronized_upload"})");
  EXPECT_THAT(takeLog(), ElementsAre("first:status=unsynchronized_upload",
                                     "second:status=unsynchronized_upload"));

  // The same status again neither writes nor announces.
  dropConfigFile();
  Access::setFileStatusUsingPath(engine(), "/a.psd", UPLOAD);
  EXPECT_FALSE(configFileExists());
  EXPECT_THAT(takeLog(), IsEmpty());

  // "synchronized" removes the entry.
  Access::setFileStatus(engine(), second, SYNCED);
  EXPECT_EQ(storedStatuses(), "{}");
  EXPECT_EQ(first->status(), SYNCED);

  // Without the write flag only memory and the handles change.
  Access::setFileStatus(engine(), first, DOWNLOAD, false);
  EXPECT_EQ(storedStatuses(), "{}");
  EXPECT_EQ(engine().getFileStatusUsingPath("/a.psd"), DOWNLOAD);
  EXPECT_EQ(second->status(), DOWNLOAD);
}

TEST_F(SyncEngineFilesTest, FailedConfigWriteKeepsTheStoreButNotTheHandles) {
  SyncFilePtr file = SyncFile::create(std::string("/a.psd"));
  {
    rt::testing::SafeWriteFault diskFull(0);
    try {
      Access::setFileStatus(engine(), file, UPLOAD);
      FAIL() << "no error";
    } catch (const rt::IoError& e) {
      EXPECT_STREQ(e.what(), "SyncEngine failed to write config.");
    }
  }
  EXPECT_EQ(engine().getFileStatusUsingPath("/a.psd"), UPLOAD);
  EXPECT_EQ(file->status(), SYNCED);
}

TEST_F(SyncEngineFilesTest, ArgumentsAreCheckedInOrderBeforeTheEngineState) {
  SyncFilePtr file = SyncFile::create(std::string("/a"));
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"register null", [] { engine().registerFile(nullptr); }, "File is null."},
      {"status of null", [] { engine().getFileStatus(nullptr); }, "File is null."},
      {"status of empty path", [] { engine().getFileStatusUsingPath(""); }, "Path is null."},
      {"set status null file", [] { Access::setFileStatus(engine(), nullptr, ""); },
       "File is null."},
      {"set status empty path", [] { Access::setFileStatusUsingPath(engine(), "", ""); },
       "Path is null."},
      {"set status empty status", [] { Access::setFileStatusUsingPath(engine(), "/a", ""); },
       "Status is null."},
      {"activity of null", [] { engine().getFileActivity(nullptr); }, "File is null."},
      {"set activity null", [] { Access::setFileActivity(engine(), nullptr, ""); },
       "File is null."},
      {"set activity empty", [&] { Access::setFileActivity(engine(), file, ""); },
       "Activity is null."},
      {"changed null", [] { engine().notifyChanged(nullptr); }, "File is null."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const rt::InvalidOperationError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }

  engine().terminate();
  const std::function<void()> afterTerminate[] = {
      [] { SyncFile::create(std::string("/a")); },
      [] { SyncFile::construct(std::string("/a")); },
      [&] { engine().getFileStatus(file.get()); },
      [&] { engine().getFileActivity(file.get()); },
      [&] { engine().notifyChanged(file); },
      [&] { Access::setFileActivity(engine(), file, "uploading"); },
      [&] { Access::dispatchFileEvent(engine(), std::make_shared<SyncFileEvent>("x", file)); },
      [] { Access::fileStack(engine()); },
  };
  for (const auto& call : afterTerminate) {
    EXPECT_THROW(call(), rt::InvalidOperationError);
  }
}

TEST_F(SyncEngineFilesTest, LocalChangeMarksTheFileAndAlwaysAsksForAJob) {
  struct Case {
    std::string_view before;
    std::string_view after;
    bool writes;
  };
  const Case cases[] = {
      {SYNCED, UPLOAD, true},
      {DOWNLOAD, CONFLICT, true},
      {UPLOAD, UPLOAD, false},
      {CONFLICT, CONFLICT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before));
    SyncFilePtr file = SyncFile::create(std::string("/f.psd"));
    Access::setFileStatus(engine(), file, c.before);
    Access::setFileActivity(engine(), file, SyncFileActivity::DOWNLOADING);
    dropConfigFile();
    const int jobs = m_jobRequests;

    engine().notifyChanged(file);

    EXPECT_EQ(file->status(), c.after);
    EXPECT_EQ(configFileExists(), c.writes);
    EXPECT_EQ(m_jobRequests, jobs + 1);
    EXPECT_TRUE(engine().needsSynchronizing());
    EXPECT_EQ(file->activity(), SyncFileActivity::DOWNLOADING);
  }
}

TEST_F(SyncEngineFilesTest, ActivityLivesInMemoryAndEndsWithTheEngine) {
  SyncFilePtr first = SyncFile::construct(std::string("/a.psd"));
  SyncFilePtr second = SyncFile::construct(std::string("/a.psd"));
  watch(first, "first");
  watch(second, "second");
  Access::setFileStatus(engine(), first, DOWNLOAD);
  takeLog();
  dropConfigFile();

  Access::setFileActivity(engine(), first, SyncFileActivity::UPLOADING);
  Access::setFileActivity(engine(), second, SyncFileActivity::UPLOADING);
  EXPECT_THAT(takeLog(), ElementsAre("first:activity=uploading", "second:activity=uploading"));
  EXPECT_FALSE(configFileExists());
  EXPECT_EQ(SyncFile::construct(std::string("/a.psd"))->activity(), SyncFileActivity::UPLOADING);

  Access::setFileActivity(engine(), first, SyncFileActivity::NONE);
  EXPECT_EQ(second->activity(), SyncFileActivity::NONE);
  Access::setFileActivity(engine(), first, SyncFileActivity::DOWNLOADING);
  Access::setFileStatus(engine(), first, CONFLICT);  // writes the configuration again

  engine().terminate();
  engine().initialize(std::make_shared<rt::File>(root()));
  SyncFilePtr again = SyncFile::create(std::string("/a.psd"));
  EXPECT_NE(again, first);  // the old registry went with terminate
  EXPECT_EQ(again->activity(), SyncFileActivity::NONE);
  EXPECT_EQ(again->status(), CONFLICT);
}

TEST_F(SyncEngineFilesTest, RegistryFindsLiveHandlesAndForgetsDeadOnes) {
  SyncFilePtr live = SyncFile::construct(std::string("/a/b"));
  EXPECT_EQ(SyncFile::create(std::string("/a/b")), live);
  EXPECT_EQ(SyncFile::create(std::string("/a//c/../b")), live);  // same path in normal form

  std::weak_ptr<SyncFile> dead = SyncFile::create(std::string("/x"));
  EXPECT_TRUE(dead.expired());  // the registry keeps no handle alive
  Access::setFileStatusUsingPath(engine(), "/x", UPLOAD);
  EXPECT_EQ(SyncFile::create(std::string("/x"))->status(), UPLOAD);
}

TEST_F(SyncEngineFilesTest, FileEventsReachThePathThenItsParentThenTheEngine) {
  SyncFilePtr file1 = SyncFile::construct(std::string("/a/b"));
  SyncFilePtr file2 = SyncFile::construct(std::string("/a/b"));
  SyncFilePtr parent = SyncFile::create(std::string("/a"));
  SyncFilePtr root = SyncFile::ROOT();
  SyncFilePtr sibling = SyncFile::create(std::string("/a/c"));
  std::vector<std::string> order;
  std::vector<rt::EventPtr> received;
  auto listenOn = [&](rt::EventSender& sender, const std::string& name) {
    auto listener = rt::makeListener([&, name](const rt::EventPtr& e) {
      order.push_back(name);
      received.push_back(e);
    });
    m_listeners.push_back(listener);
    sender.addEventListener(SyncFileEvent::SYNC_FILE_COMPLETED, listener);
  };
  listenOn(*file1, "file1");
  listenOn(*file2, "file2");
  listenOn(*parent, "parent");
  listenOn(*root, "root");
  listenOn(*sibling, "sibling");
  listenOn(engine(), "engine");

  auto event = std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_COMPLETED, file1);
  Access::dispatchFileEvent(engine(), event);
  ASSERT_THAT(order, ElementsAre("file1", "file2", "parent", "engine"));
  EXPECT_NE(received[0], received[1]);  // a clone of its own per handle
  EXPECT_NE(received[0], event);
  EXPECT_EQ(received[0]->target(), file1.get());
  EXPECT_EQ(received[1]->target(), file2.get());
  EXPECT_EQ(received[2]->target(), parent.get());
  EXPECT_EQ(received[3], event);
  EXPECT_EQ(event->target(), &engine());

  order.clear();
  Access::dispatchFileEvent(
      engine(), std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_COMPLETED, root));
  EXPECT_THAT(order, ElementsAre("root", "engine"));
}

TEST_F(SyncEngineFilesTest, ChangeOfUserMarksEveryRegularFileWithoutWriting) {
  put("/top.psd");
  put("/d/inner.psd");
  put("/d/e/deep.psd");
  put("/_gsdata_/state");
  put("/d/_gsdata_/listed");
  rt::File(files() + "/empty").createDirectory();
  // A link back up the tree is not followed.
  ASSERT_EQ(::symlink(files().c_str(), (files() + "/d/loop").c_str()), 0);
  Access::setFileStatusUsingPath(engine(), "/d", DOWNLOAD);
  Access::setFileStatusUsingPath(engine(), "/gone.psd", DOWNLOAD);
  const std::string before = storedStatuses();

  Access::directoryResetFileStatus(engine(), SyncFile::ROOT());

  EXPECT_EQ(storedStatuses(), before);  // the caller writes once afterwards
  for (const char* path : {"/top.psd", "/d/inner.psd", "/d/e/deep.psd", "/d/_gsdata_/listed"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(engine().getFileStatusUsingPath(path), UPLOAD);
  }
  EXPECT_EQ(engine().getFileStatusUsingPath("/_gsdata_/state"), SYNCED);
  EXPECT_EQ(engine().getFileStatusUsingPath("/empty"), SYNCED);
  EXPECT_EQ(engine().getFileStatusUsingPath("/d"), DOWNLOAD);
  EXPECT_EQ(engine().getFileStatusUsingPath("/d/loop"), SYNCED);
  EXPECT_EQ(engine().getFileStatusUsingPath("/gone.psd"), DOWNLOAD);
}

TEST_F(SyncEngineFilesTest, SettlingGivesLiveDirectoryHandlesSynchronizedOnly) {
  put("/d/f.psd");
  SyncFilePtr directory = SyncFile::create(std::string("/d"));
  SyncFilePtr file = SyncFile::create(std::string("/d/f.psd"));
  SyncFilePtr pending = SyncFile::create(std::string("/p"));
  rt::File(files() + "/p").createDirectory();
  Access::setFileStatus(engine(), directory, UPLOAD);
  Access::setFileStatus(engine(), file, UPLOAD);
  Access::setFileStatus(engine(), pending, DOWNLOAD);
  engine().setIsStarted(true);

  Access::setDirectoryStatusSynchronized(engine(), true);

  EXPECT_EQ(directory->status(), SYNCED);
  EXPECT_EQ(file->status(), UPLOAD);
  EXPECT_EQ(pending->status(), DOWNLOAD);
  EXPECT_EQ(engine().getFileStatusUsingPath("/d"), UPLOAD);
  EXPECT_EQ(storedStatuses(), R"({"/d":"unsynchronized_upload","/d/f.psd":"unsynchronized_upload",)"
                              R"("/p":"unsynchronized_download"})");
}

TEST_F(SyncEngineFilesTest, FileStackIsLastInFirstOut) {
  std::vector<SyncFilePtr>& stack = Access::fileStack(engine());
  stack.push_back(SyncFile::create(std::string("/a")));
  stack.push_back(SyncFile::create(std::string("/b")));
  EXPECT_EQ(Access::fileStack(engine()).back()->path(), "/b");
  engine().terminate();
  engine().initialize(std::make_shared<rt::File>(root()));
  EXPECT_THAT(Access::fileStack(engine()), IsEmpty());
}

}  // namespace
}  // namespace dw::sync

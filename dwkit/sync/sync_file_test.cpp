// Sync-file handles: path checks, properties, operations and what they report, the relay of
// the underlying file's notices and the listings.
#include "dwkit/sync/sync_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/sync/testing/sync_files_test_fixture.h"
#include "dwkit/runtime/files/internal/file_ops.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/sync/sync_file_list_event.h"
#include "dwkit/sync/sync_file_stream.h"
#include "dwkit/sync/sync_file_status.h"

namespace dw::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Access = internal::SyncEngineTestAccess;
using SyncFileTest = internal::SyncFilesTest;

SyncFilePtr handle(const char* path) {
  return SyncFile::create(std::string(path));
}

std::vector<std::string> pathsOf(const std::vector<SyncFilePtr>& files) {
  std::vector<std::string> paths;
  for (const SyncFilePtr& f : files) {
    paths.push_back(f->path());
  }
  return paths;
}

TEST_F(SyncFileTest, PathsAreCheckedNormalisedAndKeptInsideTheTree) {
  struct Case {
    SyncFile::Text path;
    const char* result;   // the normal form, or null when refused
    const char* message;  // InvalidArgumentError text when refused
  };
  const Case cases[] = {
      {std::nullopt, nullptr, "Path is null."},
      {"", nullptr, "Path is empty."},
      {"a/b", nullptr, "Path is not rooted in /."},
      {"/..", nullptr, "Path leaves its directory."},
      {"/../root/config", nullptr, "Path leaves its directory."},
      {"/a/../../files2", nullptr, "Path leaves its directory."},
      {"/a//b/./c/", "/a/b/c", nullptr},
      {"/a/../b", "/b", nullptr},
      {"//etc/passwd", "/etc/passwd", nullptr},  // stays inside "files"
      {"/", "/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.value_or("<null>"));
    for (const auto& make : {&SyncFile::create, &SyncFile::construct}) {
      if (c.result) {
        SyncFilePtr file = make(c.path);
        EXPECT_EQ(file->path(), c.result);
        EXPECT_TRUE(rt::File(files()).contains(*file->file()));
      } else {
        try {
          make(c.path);
          ADD_FAILURE() << "accepted";
        } catch (const rt::InvalidArgumentError& e) {
          EXPECT_STREQ(e.what(), c.message);
        }
      }
    }
  }
}

TEST_F(SyncFileTest, PropertiesComeFromTheUnderlyingFile) {
  put("/dir/a.b.jpg", "12345");
  SyncFilePtr file = handle("/dir/a.b.jpg");
  EXPECT_TRUE(file->exists());
  EXPECT_FALSE(file->isDirectory());
  EXPECT_EQ(file->name(), "a.b.jpg");
  EXPECT_EQ(file->extension(), "jpg");
  EXPECT_EQ(file->size(), 5.0);
  EXPECT_GT(file->modificationDate().time(), 0);
  EXPECT_EQ(file->file()->nativePath(), files() + "/dir/a.b.jpg");
  EXPECT_EQ(file->parent(), handle("/dir"));
  EXPECT_TRUE(file->parent()->isDirectory());

  struct Case {
    const char* path;
    const char* basename;
  };
  for (const Case& c : {Case{"/a.b.jpg", "a.b"}, Case{"/plain", "plain"}, Case{"/.hidden", ""},
                        Case{"/dot.", "dot"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(handle(c.path)->basename(), c.basename);
  }
  EXPECT_EQ(handle("/plain")->extension(), std::nullopt);

  SyncFilePtr root = SyncFile::ROOT();
  EXPECT_EQ(root->name(), "files");
  EXPECT_EQ(root->parent(), nullptr);
  EXPECT_EQ(handle("/top")->parent(), root);
  EXPECT_EQ(handle("/dir")->resolvePath("x/../y.psd")->path(), "/dir/y.psd");
  EXPECT_EQ(handle("/dir")->resolvePath("/abs")->path(), "/abs");
  EXPECT_THROW(handle("/dir")->resolvePath("../../out"), rt::InvalidArgumentError);
  EXPECT_EQ(file->clone(), file);

  Access::setFileActivity(engine(), file, "uploading");
  EXPECT_EQ(file->toString(),
            R"([SyncFile path="/dir/a.b.jpg" status="synchronized" activity="uploading"])");
}

TEST_F(SyncFileTest, TwoHandlesOfOnePathFollowEveryChange) {
  SyncFilePtr first = SyncFile::construct(std::string("/p"));
  SyncFilePtr second = SyncFile::construct(std::string("/p"));
  EXPECT_NE(first, second);
  const SyncFilePtr found = handle("/p");
  EXPECT_TRUE(found == first || found == second);
  Access::setFileStatusUsingPath(engine(), "/p", SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD);
  EXPECT_EQ(first->status(), SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD);
  EXPECT_EQ(second->status(), SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD);
}

TEST_F(SyncFileTest, SynchronousOperationsReportTheHandlesTheyChange) {
  const std::string outside = m_dir.path() + "/outside";
  rt::File(outside).createDirectory();
  struct Case {
    const char* name;
    std::function<void()> setUp;  // before watching
    std::function<void()> run;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"create new directory", [] {}, [] { handle("/newdir")->createDirectory(); }, {"/newdir"}},
      {"create existing directory",
       [this] { rt::File(files() + "/old").createDirectory(); },
       [] { handle("/old")->createDirectory(); },
       {}},
      {"delete file", [this] { put("/del"); }, [] { handle("/del")->deleteFile(); }, {"/del"}},
      {"delete directory",
       [this] { put("/dd/x"); },
       [] { handle("/dd")->deleteDirectory(true); },
       {"/dd"}},
      {"copy out",
       [this] { put("/c"); },
       [&] { handle("/c")->copyTo(rt::File(outside + "/c")); },
       {}},
      {"copy to handle",
       [this] { put("/s"); },
       [] { handle("/s")->copyToSyncFile(handle("/t")); },
       {"/t"}},
      {"copy in",
       [this] { put("/src"); },
       [this] { handle("/in")->copyFrom(rt::File(files() + "/src")); },
       {"/in"}},
      {"move out",
       [this] { put("/m"); },
       [&] { handle("/m")->moveTo(rt::File(outside + "/m")); },
       {"/m"}},
      {"move to handle",
       [this] { put("/ms"); },
       [] { handle("/ms")->moveToSyncFile(handle("/mt")); },
       {"/ms", "/mt"}},
      {"move in",
       [&] {
         put("/x");
         rt::File(files() + "/x").moveTo(rt::File(outside + "/x"));
       },
       [&] { handle("/mi")->moveFrom(rt::File(outside + "/x")); },
       {"/mi"}},
      {"failing call",
       [] {},
       [] { EXPECT_THROW(handle("/missing")->deleteFile(), rt::IoError); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    std::vector<std::string> reported;
    auto onChange = rt::makeListener([&](const rt::EventPtr& e) {
      reported.push_back(static_cast<SyncFile*>(e->target())->path());
    });
    std::vector<SyncFilePtr> keep;
    for (const char* p : {"/newdir", "/old", "/del", "/dd", "/c", "/s", "/t", "/src", "/in", "/m",
                          "/ms", "/mt", "/mi", "/missing"}) {
      keep.push_back(handle(p));
      keep.back()->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, onChange);
    }
    const int jobs = m_jobRequests;
    c.run();
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(m_jobRequests - jobs, static_cast<int>(c.reported.size()));
    for (const SyncFilePtr& f : keep) {
      Access::setFileStatus(engine(), f, SyncFileStatus::SYNCHRONIZED, false);
    }
  }
}

TEST_F(SyncFileTest, TheRootCannotBeCreatedOrDeleted) {
  SyncFilePtr root = SyncFile::ROOT();
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { root->createDirectory(); }, "Cannot create ROOT directory."},
      {[&] { root->deleteDirectory(true); }, "Cannot delete ROOT directory."},
      {[&] { root->deleteFile(); }, "Cannot delete ROOT directory."},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const rt::IoError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }

  // The asynchronous deletes send their refusal at once instead of throwing.
  std::vector<std::string> texts;
  auto onError = rt::makeListener([&](const rt::EventPtr& e) {
    texts.push_back(static_cast<const rt::IoErrorEvent&>(*e).text());
  });
  root->addEventListener(rt::IoErrorEvent::IO_ERROR, onError);
  EXPECT_NO_THROW(root->deleteDirectoryAsync(true));
  EXPECT_NO_THROW(root->deleteFileAsync());
  EXPECT_THAT(texts, ElementsAre("Cannot delete ROOT directory.", "Cannot delete ROOT directory."));
  m_rt.loop().runUntilIdle();
  EXPECT_TRUE(rt::File(files()).isDirectory());
  EXPECT_EQ(root->file()->pendingOperationCount(), 0u);
}

TEST_F(SyncFileTest, AsynchronousOperationsReportOnCompletionOnly) {
  const std::string outside = m_dir.path() + "/outside";
  rt::File(outside).createDirectory();
  put("/s");
  put("/c");
  SyncFilePtr source = handle("/s");
  SyncFilePtr destination = handle("/d");
  SyncFilePtr copied = handle("/c");
  watch(source, "s");
  watch(destination, "d");
  watch(copied, "c");

  source->moveToSyncFileAsync(destination);
  copied->copyToAsync(rt::File(outside + "/c"));
  EXPECT_THAT(takeLog(), IsEmpty());  // nothing before the completion
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(takeLog(),
              ElementsAre("s:status=unsynchronized_upload", "d:status=unsynchronized_upload"));
  EXPECT_TRUE(rt::File(files() + "/d").exists());
  EXPECT_TRUE(rt::File(outside + "/c").exists());

  // A failed operation reports nothing and the notifier is gone after it.
  handle("/nothing")->deleteFileAsync();
  SyncFilePtr missing = handle("/nothing");
  watch(missing, "n");
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(takeLog(), IsEmpty());
  EXPECT_FALSE(missing->file()->hasEventListener(rt::IoEventType::COMPLETE));

  // A cancelled one neither.
  copied->copyToSyncFileAsync(handle("/c2"));
  copied->cancel();
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(SyncFileTest, CopyFromAsyncRelaysToTheHandleAfterReporting) {
  auto source = std::make_shared<rt::File>(m_dir.path() + "/picture.jpg");
  rt::FileStream stream;
  stream.open(*source, rt::FileMode::WRITE);
  stream.writeUTFBytes("jpeg");
  stream.close();
  SyncFilePtr file = handle("/picture.jpg");
  std::vector<std::string> seen;
  auto onComplete = rt::makeListener([&](const rt::EventPtr& e) {
    seen.push_back(e->type() + " with status " + file->status());
    EXPECT_EQ(e->target(), file.get());
  });
  file->addEventListener(rt::IoEventType::COMPLETE, onComplete);
  file->copyFromAsync(source);
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(seen, ElementsAre("complete with status unsynchronized_upload"));
  EXPECT_EQ(file->size(), 4.0);
}

TEST_F(SyncFileTest, HandleRelaysItsFileNoticesWhileItHasListeners) {
  put("/r");
  SyncFilePtr file = handle("/r");
  std::vector<std::string> seen;
  auto onComplete = rt::makeListener([&](const rt::EventPtr& e) {
    // The relay was added with the first listener, before the operation's notifier.
    seen.push_back(e->type() + ":" + file->status());
    EXPECT_EQ(e->target(), file.get());
  });
  file->addEventListener(rt::IoEventType::COMPLETE, onComplete);
  EXPECT_TRUE(file->file()->hasEventListener(rt::IoEventType::COMPLETE));
  file->deleteFileAsync();
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(seen, ElementsAre("complete:synchronized"));
  EXPECT_EQ(file->status(), SyncFileStatus::UNSYNCHRONIZED_UPLOAD);

  file->removeEventListener(rt::IoEventType::COMPLETE, onComplete);
  EXPECT_FALSE(file->file()->hasEventListener(rt::IoEventType::COMPLETE));
}

TEST_F(SyncFileTest, AListenerMayDropTheLastHoldOfTheHandleInsideARelayedNotice) {
  put("/dropped.psd");
  SyncFilePtr file = handle("/dropped.psd");
  std::weak_ptr<SyncFile> weak = file;
  const std::shared_ptr<rt::File> underlying = file->file();
  int heard = 0;
  auto drop = rt::makeListener([&](const rt::EventPtr&) {
    ++heard;
    file.reset();
  });
  file->addEventListener(rt::IoEventType::COMPLETE, drop);
  file->deleteFileAsync();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(weak.expired());
  // The underlying file outlives the handle; its notices no longer reach anything.
  underlying->dispatchEvent(std::make_shared<rt::EventBase>(rt::IoEventType::COMPLETE));
  EXPECT_EQ(heard, 1);
}

TEST_F(SyncFileTest, ListingsLeaveOutTheLibraryFolderAtTheTopOnly) {
  put("/photo.jpg");
  put("/_gsdata_/state");
  put("/sub/_gsdata_/kept");
  put("/sub/inner.psd");

  const auto top = SyncFile::ROOT()->getDirectoryListing();
  ASSERT_TRUE(top);
  EXPECT_THAT(pathsOf(*top), ElementsAre("/photo.jpg", "/sub"));
  const auto sub = handle("/sub")->getDirectoryListing();
  ASSERT_TRUE(sub);
  EXPECT_THAT(pathsOf(*sub), UnorderedElementsAre("/sub/_gsdata_", "/sub/inner.psd"));
  EXPECT_EQ(handle("/photo.jpg")->getDirectoryListing(), std::nullopt);
  EXPECT_EQ(handle("/absent")->getDirectoryListing(), std::nullopt);

  std::vector<std::string> listed;
  auto onList = rt::makeListener([&](const rt::EventPtr& e) {
    auto listing = std::dynamic_pointer_cast<SyncFileListEvent>(e);
    ASSERT_NE(listing, nullptr);
    listed = pathsOf(listing->files());
  });
  SyncFilePtr root = SyncFile::ROOT();
  root->addEventListener(SyncFileListEvent::DIRECTORY_LISTING, onList);
  root->getDirectoryListingAsync();
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(listed, ElementsAre("/photo.jpg", "/sub"));
}

TEST_F(SyncFileTest, NoHandleOperationFollowsALinkOutOfTheTree) {
  // "/link" leads to a folder outside the tree, "/victim" straight to a file there.
  const std::string outside = m_dir.path() + "/outside";
  internal::writeTreeFile(outside + "/victim.txt", "victim");
  internal::writeTreeFile(outside + "/folder/kept.txt", "kept");
  ASSERT_EQ(::symlink(outside.c_str(), (files() + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/victim.txt").c_str(), (files() + "/victim").c_str()), 0);
  put("/inside.psd", "inside");
  const std::string corePath = m_dir.path() + "/core.jpg";  // a platform file of the core
  internal::writeTreeFile(corePath, "core");
  const rt::File coreFile(corePath);
  const rt::File taken(m_dir.path() + "/taken");

  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"delete", [] { handle("/link/victim.txt")->deleteFile(); }},
      {"delete folder", [] { handle("/link/folder")->deleteDirectory(true); }},
      {"create folder", [] { handle("/link/made")->createDirectory(); }},
      {"read", [] { SyncFileStream().openSyncFile(handle("/link/victim.txt"), "read"); }},
      {"write through a final link", [] { SyncFileStream().openSyncFile(handle("/victim"), "write"); }},
      {"copy out", [&] { handle("/link/victim.txt")->copyTo(taken); }},
      {"copy onto", [] { handle("/inside.psd")->copyToSyncFile(handle("/link/victim.txt"), true); }},
      {"copy in", [&] { handle("/link/new.jpg")->copyFrom(coreFile); }},
      {"move out", [&] { handle("/link/victim.txt")->moveTo(taken); }},
      {"move onto", [] { handle("/inside.psd")->moveToSyncFile(handle("/link/folder"), true); }},
      {"move in", [&] { handle("/link/new.jpg")->moveFrom(coreFile, true); }},
      {"size", [] { handle("/link/victim.txt")->size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "not refused";
    } catch (const rt::IoError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("leads out of its tree"));
    }
  }
  EXPECT_FALSE(handle("/link/victim.txt")->exists());
  EXPECT_EQ(handle("/link")->getDirectoryListing(), std::nullopt);
  EXPECT_EQ(handle("/link/folder")->getDirectoryListing(), std::nullopt);

  // Asynchronously the refusal is the platform's "securityError", relayed to the handle.
  std::vector<std::string> seen;
  auto record = rt::makeListener([&](const rt::EventPtr& e) { seen.push_back(e->type()); });
  SyncFilePtr victim = handle("/link/victim.txt");
  SyncFilePtr inside = handle("/inside.psd");
  for (const SyncFilePtr& file : {victim, inside}) {
    for (const char* type : {rt::IoEventType::COMPLETE, rt::IoErrorEvent::IO_ERROR,
                             rt::SecurityErrorEvent::SECURITY_ERROR}) {
      file->addEventListener(type, record);
    }
  }
  victim->deleteFileAsync();
  inside->moveToSyncFileAsync(victim, true);
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(seen, ElementsAre("securityError", "securityError"));

  EXPECT_EQ(rt::testing::contentOf(rt::File(outside + "/victim.txt")), "victim");
  EXPECT_EQ(rt::testing::contentOf(rt::File(outside + "/folder/kept.txt")), "kept");
  EXPECT_FALSE(rt::File(outside + "/made").exists());
  EXPECT_FALSE(rt::File(outside + "/new.jpg").exists());
  EXPECT_TRUE(coreFile.exists());
  EXPECT_FALSE(taken.exists());
  EXPECT_EQ(rt::testing::contentOf(*inside->file()), "inside");
  EXPECT_EQ(m_jobRequests, 0) << "nothing changed, nothing reported";
  EXPECT_EQ(inside->status(), SyncFileStatus::SYNCHRONIZED);
}

TEST_F(SyncFileTest, CopyAndMoveFromASourceTheCallerDroppedStillReportTheChange) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    const std::string name = move ? "/moved.jpg" : "/copied.jpg";
    internal::writeTreeFile(m_dir.path() + name, "jpeg");
    SyncFilePtr file = handle(name.c_str());
    const int jobs = m_jobRequests;
    if (move) {
      file->moveFromAsync(std::make_shared<rt::File>(m_dir.path() + name));
    } else {
      file->copyFromAsync(std::make_shared<rt::File>(m_dir.path() + name));
    }
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(file->size(), 4.0);
    EXPECT_EQ(file->status(), SyncFileStatus::UNSYNCHRONIZED_UPLOAD);
    EXPECT_EQ(m_jobRequests - jobs, 1);
  }
}

TEST_F(SyncFileTest, ACancelAfterAWorkerBeganStopsTheCopyOrMoveOrReportsIt) {
  for (bool move : {false, true}) {
    for (bool afterLanding : {false, true}) {
      SCOPED_TRACE(std::string(move ? "move" : "copy") + (afterLanding ? " landed" : " stopped"));
      put("/s", "s");
      if (rt::File(files() + "/d").exists()) {
        rt::File(files() + "/d").deleteFile();
      }
      SyncFilePtr source = handle("/s");
      SyncFilePtr destination = handle("/d");
      Access::setFileStatus(engine(), source, SyncFileStatus::SYNCHRONIZED);
      Access::setFileStatus(engine(), destination, SyncFileStatus::SYNCHRONIZED);
      std::vector<std::string> seen;
      auto record = rt::makeListener([&](const rt::EventPtr& e) { seen.push_back(e->type()); });
      source->addEventListener(rt::IoEventType::COMPLETE, record);
      source->addEventListener(rt::IoEventType::CANCEL, record);
      const int jobs = m_jobRequests;
      // The cancel comes while the work runs, on one side of the step that lands it.
      rt::internal::setLandingHookForTesting([&](bool landed) {
        if (landed == afterLanding) {
          source->cancel();
        }
      });
      if (move) {
        source->moveToSyncFileAsync(destination);
      } else {
        source->copyToSyncFileAsync(destination);
      }
      m_rt.loop().runUntilIdle();
      rt::internal::setLandingHookForTesting(nullptr);

      EXPECT_THAT(seen, ElementsAre(afterLanding ? "complete" : "cancel"));
      EXPECT_EQ(destination->exists(), afterLanding);
      EXPECT_EQ(destination->status(), afterLanding ? SyncFileStatus::UNSYNCHRONIZED_UPLOAD
                                                    : SyncFileStatus::SYNCHRONIZED);
      EXPECT_EQ(source->status(), afterLanding && move ? SyncFileStatus::UNSYNCHRONIZED_UPLOAD
                                                       : SyncFileStatus::SYNCHRONIZED);
      EXPECT_EQ(m_jobRequests - jobs, afterLanding ? (move ? 2 : 1) : 0);
    }
  }
}

TEST_F(SyncFileTest, EachNotifierEndsWithItsOwnOperationWhenSeveralArePendingOnOneFile) {
  // Two copies from one handle at once: one into a folder that is not there fails, the other
  // lands. The end of the one must neither report nor swallow the other's change.
  for (bool failingFirst : {true, false}) {
    SCOPED_TRACE(failingFirst ? "the failing copy started first"
                              : "the landing copy started first");
    put("/source.psd", "s");
    if (rt::File(files() + "/landed.psd").exists()) {
      rt::File(files() + "/landed.psd").deleteFile();
    }
    SyncFilePtr source = handle("/source.psd");
    SyncFilePtr failing = handle("/missing/failed.psd");
    SyncFilePtr landing = handle("/landed.psd");
    Access::setFileStatus(engine(), failing, SyncFileStatus::SYNCHRONIZED);
    Access::setFileStatus(engine(), landing, SyncFileStatus::SYNCHRONIZED);
    if (failingFirst) {
      source->copyToSyncFileAsync(failing);
      source->copyToSyncFileAsync(landing);
    } else {
      source->copyToSyncFileAsync(landing);
      source->copyToSyncFileAsync(failing);
    }
    m_rt.loop().runUntilIdle();
    EXPECT_TRUE(landing->exists());
    EXPECT_EQ(landing->status(), SyncFileStatus::UNSYNCHRONIZED_UPLOAD) << "the change was lost";
    EXPECT_EQ(failing->status(), SyncFileStatus::SYNCHRONIZED) << "a failure was reported";
    for (const char* type : {"cancel", "complete", "ioError", "securityError"}) {
      EXPECT_FALSE(source->file()->hasEventListener(type)) << type;
    }
  }
}

TEST_F(SyncFileTest, CanonicalFormNeverLeavesTheTree) {
  put("/real/a.psd");
  ASSERT_EQ(::symlink((files() + "/real").c_str(), (files() + "/inside").c_str()), 0);
  ASSERT_EQ(::symlink(m_dir.path().c_str(), (files() + "/escape").c_str()), 0);

  SyncFilePtr inside = handle("/inside/a.psd");
  inside->canonicalize();
  EXPECT_EQ(inside->file()->nativePath(), files() + "/real/a.psd");
  EXPECT_EQ(inside->path(), "/inside/a.psd");

  SyncFilePtr escape = handle("/escape");
  EXPECT_THROW(escape->canonicalize(), rt::InvalidArgumentError);
  EXPECT_EQ(escape->file()->nativePath(), files() + "/escape");
}

}  // namespace
}  // namespace dw::sync

// Streams on sync-file handles and the change notifier of asynchronous operations.
#include "dwkit/sync/sync_file_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/sync/testing/sync_files_test_fixture.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/sync/sync_file_change_notifier.h"
#include "dwkit/sync/sync_file_status.h"

namespace dw::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using SyncFileStreamTest = internal::SyncFilesTest;

TEST_F(SyncFileStreamTest, PlainOpensAndMissingArgumentsAreRefused) {
  SyncFileStream stream;
  const rt::File file(files() + "/a");
  try {
    stream.open(file, rt::FileMode::WRITE);
    ADD_FAILURE() << "opened";
  } catch (const rt::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "DEPRECATED: Please use openSyncFile()");
  }
  try {
    stream.openAsync(file, rt::FileMode::WRITE);
    ADD_FAILURE() << "opened";
  } catch (const rt::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "DEPRECATED: Please use openSyncFileAsync()");
  }
  try {
    stream.openSyncFile(nullptr, rt::FileMode::READ);
    ADD_FAILURE() << "opened";
  } catch (const rt::InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "File is null.");
  }
  try {
    stream.openSyncFileAsync(SyncFile::create(std::string("/a")), "");
    ADD_FAILURE() << "opened";
  } catch (const rt::InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "File mode is null.");
  }
  EXPECT_FALSE(file.exists());
}

TEST_F(SyncFileStreamTest, BothOpensReadAndWriteAndClosingReportsOnlyAfterWriting) {
  struct Case {
    std::string_view mode;
    bool reads;
    bool reports;
    const char* after;  // the file's content after "de" was written (writing modes)
  };
  for (const Case& c : {Case{rt::FileMode::READ, true, false, "abc"},
                        Case{rt::FileMode::WRITE, false, true, "de"},
                        Case{rt::FileMode::APPEND, false, true, "abcde"},
                        Case{rt::FileMode::UPDATE, true, true, "abcde"}}) {
    SCOPED_TRACE(std::string(c.mode));
    for (bool async : {false, true}) {
      SCOPED_TRACE(async ? "async" : "sync");
      put("/f.psd", "abc");
      SyncFilePtr file = SyncFile::create(std::string("/f.psd"));
      internal::SyncEngineTestAccess::setFileStatus(engine(), file, SyncFileStatus::SYNCHRONIZED);
      const int jobs = m_jobRequests;
      SyncFileStream stream;
      std::vector<std::string> notices;
      auto record = rt::makeListener([&](const rt::EventPtr& e) { notices.push_back(e->type()); });
      stream.addEventListener(rt::IoErrorEvent::IO_ERROR, record);
      stream.addEventListener(rt::IoEventType::CLOSE, record);
      if (async) {
        stream.openSyncFileAsync(file, c.mode);
      } else {
        stream.openSyncFile(file, c.mode);
      }
      ASSERT_TRUE(stream.isOpen());
      EXPECT_EQ(stream.syncFile(), file);
      if (c.reads) {
        EXPECT_EQ(stream.readUTFBytes(3), "abc");
      }
      if (c.reports) {
        stream.writeUTFBytes("de");
      } else {
        EXPECT_THROW(stream.writeUTFBytes("de"), rt::IoError);
      }
      EXPECT_EQ(file->status(), SyncFileStatus::SYNCHRONIZED);  // nothing until the close
      stream.close();
      m_rt.loop().runUntilIdle();  // the close notice of the asynchronous open
      stream.close();
      EXPECT_EQ(notices, async ? std::vector<std::string>{"close"} : std::vector<std::string>{});
      EXPECT_EQ(rt::testing::contentOf(*file->file()), c.after);
      EXPECT_EQ(m_jobRequests - jobs, c.reports ? 1 : 0);
      EXPECT_EQ(file->status(),
                c.reports ? SyncFileStatus::UNSYNCHRONIZED_UPLOAD : SyncFileStatus::SYNCHRONIZED);
      EXPECT_EQ(stream.syncFile(), nullptr);
    }
  }
}

TEST_F(SyncFileStreamTest, FailedOpenForgetsTheHandleAndReportsNothing) {
  rt::File(files() + "/folder").createDirectory();
  struct Case {
    const char* path;
    std::string_view mode;
  };
  for (const Case& c : {Case{"/missing", rt::FileMode::READ}, Case{"/folder", rt::FileMode::WRITE}}) {
    for (bool async : {false, true}) {
      SCOPED_TRACE(std::string(c.path) + (async ? " async" : " sync"));
      SyncFilePtr file = SyncFile::create(std::string(c.path));
      SyncFileStream stream;
      std::vector<std::string> notices;
      auto record = rt::makeListener([&](const rt::EventPtr& e) { notices.push_back(e->type()); });
      stream.addEventListener(rt::IoErrorEvent::IO_ERROR, record);
      if (async) {
        stream.openSyncFileAsync(file, c.mode);  // the failure comes as a notice
      } else {
        EXPECT_THROW(stream.openSyncFile(file, c.mode), rt::IoError);
      }
      EXPECT_EQ(stream.syncFile(), nullptr);
      EXPECT_FALSE(stream.hasEventListener(rt::IoEventType::CLOSE));
      stream.close();
      m_rt.loop().runUntilIdle();
      EXPECT_EQ(notices, async ? std::vector<std::string>{"ioError"} : std::vector<std::string>{});
      EXPECT_EQ(m_jobRequests, 0);
      EXPECT_EQ(file->status(), SyncFileStatus::SYNCHRONIZED);
    }
  }
}

TEST_F(SyncFileStreamTest, AListenerMayDestroyTheStreamInsideItsCloseNotice) {
  SyncFilePtr file = SyncFile::create(std::string("/closing.psd"));
  auto stream = std::make_unique<SyncFileStream>();
  // Added before the open, so it runs before the stream's own close step.
  auto destroy = rt::makeListener([&](const rt::EventPtr&) { stream.reset(); });
  stream->addEventListener(rt::IoEventType::CLOSE, destroy);
  stream->openSyncFileAsync(file, rt::FileMode::WRITE);
  stream->writeUTFBytes("x");
  stream->close();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(file->status(), SyncFileStatus::UNSYNCHRONIZED_UPLOAD) << "reported once, at close";
  EXPECT_EQ(m_jobRequests, 1);
}

TEST_F(SyncFileStreamTest, WritesAreReportedWhenTheStreamIsReopenedOrDropped) {
  SyncFilePtr first = SyncFile::create(std::string("/one"));
  SyncFilePtr second = SyncFile::create(std::string("/two"));
  {
    SyncFileStream stream;
    stream.openSyncFile(first, rt::FileMode::WRITE);
    stream.writeUTFBytes("1");
    stream.openSyncFile(second, rt::FileMode::WRITE);
    EXPECT_EQ(first->status(), SyncFileStatus::UNSYNCHRONIZED_UPLOAD);
    stream.writeUTFBytes("2");
  }
  EXPECT_EQ(second->status(), SyncFileStatus::UNSYNCHRONIZED_UPLOAD);
  EXPECT_EQ(second->size(), 1.0);
}

TEST_F(SyncFileStreamTest, TheCloseNoticeOfAnEarlierOpenLeavesTheNextOpenAlone) {
  // The close notice of an asynchronous open comes after the stream may have been opened again;
  // it must not end (and report) the new open before anything was written there.
  for (bool closeFirst : {true, false}) {
    SCOPED_TRACE(closeFirst ? "closed, then opened again" : "opened again while open");
    SyncFilePtr first = SyncFile::create(std::string(closeFirst ? "/one" : "/uno"));
    SyncFilePtr second = SyncFile::create(std::string(closeFirst ? "/two" : "/due"));
    internal::SyncEngineTestAccess::setFileStatus(engine(), second, SyncFileStatus::SYNCHRONIZED);
    SyncFileStream stream;
    stream.openSyncFileAsync(first, rt::FileMode::WRITE);
    stream.writeUTFBytes("1");
    if (closeFirst) {
      stream.close();
    }
    stream.openSyncFileAsync(second, rt::FileMode::WRITE);
    m_rt.loop().runUntilIdle();  // the first open's close notice
    EXPECT_EQ(first->status(), SyncFileStatus::UNSYNCHRONIZED_UPLOAD);
    EXPECT_EQ(stream.syncFile(), second);
    EXPECT_EQ(second->status(), SyncFileStatus::SYNCHRONIZED) << "reported before its writes";
    internal::SyncEngineTestAccess::setFileStatus(engine(), second, SyncFileStatus::SYNCHRONIZED);
    stream.writeUTFBytes("2");
    stream.close();
    EXPECT_EQ(second->status(), SyncFileStatus::UNSYNCHRONIZED_UPLOAD) << "its writes were lost";
    m_rt.loop().runUntilIdle();
  }
}

TEST_F(SyncFileStreamTest, NotifierChecksItsArgumentsAndEndsAtTheFirstNotice) {
  try {
    SyncFileChangeNotifier::watch(nullptr, std::vector<SyncFilePtr>{});
    ADD_FAILURE() << "accepted";
  } catch (const rt::InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Source is null.");
  }
  auto source = std::make_shared<rt::File>(files() + "/src");
  try {
    SyncFileChangeNotifier::watch(source, std::nullopt);
    ADD_FAILURE() << "accepted";
  } catch (const rt::InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Destination vector is null.");
  }

  struct Case {
    rt::EventPtr notice;
    bool reports;
  };
  const Case cases[] = {
      {std::make_shared<rt::EventBase>(rt::IoEventType::CANCEL), false},
      {std::make_shared<rt::IoErrorEvent>(), false},
      {std::make_shared<rt::SecurityErrorEvent>(), false},
      {std::make_shared<rt::EventBase>(rt::IoEventType::COMPLETE), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice->type());
    SyncFilePtr a = SyncFile::create(std::string("/a"));
    SyncFilePtr b = SyncFile::create(std::string("/b"));
    watch(a, "a");
    watch(b, "b");
    auto relay = std::make_shared<rt::EventSender>();
    std::vector<std::string> relayed;
    auto onRelay = rt::makeListener([&](const rt::EventPtr& e) {
      relayed.push_back(e->type());
      EXPECT_NE(e, c.notice);  // a clone
    });
    relay->addEventListener(c.notice->type(), onRelay);

    SyncFileChangeNotifier::watch(source, std::vector<SyncFilePtr>{b, a}, relay);
    source->dispatchEvent(c.notice);
    source->dispatchEvent(c.notice->clone());  // after the end: ignored

    EXPECT_THAT(relayed, ElementsAre(c.notice->type()));
    if (c.reports) {
      EXPECT_THAT(takeLog(),
                  ElementsAre("b:status=unsynchronized_upload", "a:status=unsynchronized_upload"));
    } else {
      EXPECT_THAT(takeLog(), IsEmpty());
    }
    for (const char* type : {"cancel", "complete", "ioError", "securityError"}) {
      EXPECT_FALSE(source->hasEventListener(type)) << type;
    }
  }
}

}  // namespace
}  // namespace dw::sync

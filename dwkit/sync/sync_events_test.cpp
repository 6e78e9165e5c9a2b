/*
 * Checks the event classes of the sync package: what their constructors refuse and in which order,
 * how they print, and what a clone keeps. Most checks run over tables whose rows build an event
 * and name the expected text. File events need real handles, so the fixture first resets both
 * singletons, then initializes an engine on a temporary directory and creates two files on it. The
 * captured debug output shows when a progress event warns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/testing/sync_extension_testing.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_file_event.h"

namespace dw::sync {
namespace {

using ::testing::ElementsAre;

// Each test gets a fresh engine and two distinct handles. `m_file` is the file an event is about,
// `m_other` the second file of a conflict or move event.
class SyncEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The singletons outlive a test, so they are cleared before use as well as after it.
    internal::resetSyncEngineForTesting();
    internal::resetSyncExtensionForTesting();
    // The progress warning goes to the debug output, where the test can read it.
    SyncEngine::instance().setUseNativeExtensions(false);
    // Handles exist only on an initialized engine.
    SyncEngine::instance().initialize(std::make_shared<rt::File>(m_dir.path() + "/root"));
    m_file = SyncFile::create(std::string("/a/b.psd"));
    m_other = SyncFile::create(std::string("/a/c.psd"));
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the singletons go while `m_rt` and
    // `m_dir` still exist.
    internal::resetSyncEngineForTesting();
    internal::resetSyncExtensionForTesting();
  }

  rt::testing::TestRuntime m_rt;
  rt::testing::TempDir m_dir;
  SyncFilePtr m_file;
  SyncFilePtr m_other;
};

TEST_F(SyncEventsTest, ConstructionChecksInOrder) {
  // Every ordered comparison with a NaN is false, so neither the checks below 0 nor the check of
  // completed against total can catch it: the event is accepted without a warning.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // Builds a temporary event and drops it; only the constructor's outcome matters. Rows that
    // need a handle capture `this`.
    std::function<void()> make;
    const char* message;  // null: accepted
  };
  // Rows with several bad arguments fix the order of the checks. A null file with code 0 and an
  // empty message must report the file, and bytes -1 of -1 must report the completed count. Code
  // -3 is accepted, so only 0 counts as a missing code.
  const Case cases[] = {
      {"engine error code 0", [] { SyncEngineErrorEvent("syncError", 0, "m"); },
       "Error code is null."},
      {"engine error code 0 and no message", [] { SyncEngineErrorEvent("syncError", 0, ""); },
       "Error code is null."},
      {"engine error empty message", [] { SyncEngineErrorEvent("syncError", 11, ""); },
       "Message is null."},
      {"engine error valid", [] { SyncEngineErrorEvent("syncError", -3, "m"); }, nullptr},
      {"progress -1", [] { SyncEngineProgressEvent("syncProgress", -1); },
       "Percent complete is less than 0."},
      {"progress 101", [] { SyncEngineProgressEvent("syncProgress", 101); },
       "Percent complete is greater than 100."},
      {"progress 0", [] { SyncEngineProgressEvent("syncProgress", 0); }, nullptr},
      {"progress 100", [] { SyncEngineProgressEvent("syncProgress", 100, "x"); }, nullptr},
      {"file event without file", [] { SyncFileEvent("syncFileStarted", nullptr); },
       "File is null."},
      {"conflict without file", [] { SyncFileConflictEvent("x", nullptr); }, "File is null."},
      {"move without file", [] { SyncFileMoveEvent("x", nullptr); }, "File is null."},
      {"file error without file before code", [] { SyncFileErrorEvent("x", nullptr, 0, ""); },
       "File is null."},
      {"file error code 0", [this] { SyncFileErrorEvent("x", m_file, 0, "m"); },
       "Error code is null."},
      {"file error empty message", [this] { SyncFileErrorEvent("x", m_file, 106, ""); },
       "Message is null."},
      {"progress without file before bytes", [] { SyncFileProgressEvent("x", nullptr, -1, -1); },
       "File is null."},
      {"bytes completed below 0 first", [this] { SyncFileProgressEvent("x", m_file, -1, -1); },
       "Bytes completed is less than 0."},
      {"bytes total below 0", [this] { SyncFileProgressEvent("x", m_file, 0, -1); },
       "Bytes total is less than 0."},
      {"bytes 0 of 0", [this] { SyncFileProgressEvent("x", m_file, 0, 0); }, nullptr},
      {"bytes not a number", [&] { SyncFileProgressEvent("x", m_file, nan, nan); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message == nullptr) {
      EXPECT_NO_THROW(c.make());
      continue;
    }
    // The exception is caught by hand because its message is compared too. An exception of another
    // type is not caught here and fails the test.
    try {
      c.make();
      // ADD_FAILURE lets the remaining rows run, where FAIL would leave the test at once.
      ADD_FAILURE() << "accepted";
    } catch (const rt::InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Only accepted counts in order log nothing.
  EXPECT_TRUE(m_rt.debugLines().empty());
}

TEST_F(SyncEventsTest, PrintedForms) {
  struct Case {
    rt::EventPtr event;
    const char* printed;
  };
  // The rows fix some easily changed details: quotes inside a message are not escaped, a missing
  // info prints as a bare null, and a missing second file prints as empty quotes. Byte counts
  // print as doubles, so 1e21 comes out as 1e+21.
  const Case cases[] = {
      {std::make_shared<SyncEngineEvent>(SyncEngineEvent::SYNC_COMPLETED),
       "[SyncEngineEvent type=syncCompleted]"},
      {std::make_shared<SyncEngineErrorEvent>(SyncEngineErrorEvent::SYNC_ERROR, 11, "a \"b\""),
       "[SyncEngineErrorEvent type=syncError code=11 message=\"a \"b\"\"]"},
      {std::make_shared<SyncEngineProgressEvent>(SyncEngineProgressEvent::SYNC_PROGRESS, 42,
                                                 "Transferring"),
       "[SyncEngineProgressEvent type=syncProgress percentComplete=42 info=Transferring]"},
      {std::make_shared<SyncEngineProgressEvent>(SyncEngineProgressEvent::SYNC_PROGRESS, 7),
       "[SyncEngineProgressEvent type=syncProgress percentComplete=7 info=null]"},
      {std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_CREATED, m_file),
       "[SyncFileEvent type=syncFileCreated file=\"/a/b.psd\"]"},
      {std::make_shared<SyncFileProgressEvent>(SyncFileProgressEvent::SYNC_FILE_PROGRESS, m_file,
                                               1.5, 1e21),
       "[SyncFileProgressEvent type=syncFileProgress file=\"/a/b.psd\" bytesCompleted=1.5 "
       "bytesTotal=1e+21]"},
      {std::make_shared<SyncFileConflictEvent>(SyncFileConflictEvent::SYNC_FILE_CONFLICT_COMPLETED,
                                               m_file, m_other),
       "[SyncFileConflictEvent type=syncFileConflictCompleted file=\"/a/b.psd\" "
       "renamedFile=\"/a/c.psd\"]"},
      {std::make_shared<SyncFileConflictEvent>(SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED,
                                               m_file),
       "[SyncFileConflictEvent type=syncFileConflictStarted file=\"/a/b.psd\" renamedFile=\"\"]"},
      {std::make_shared<SyncFileMoveEvent>(SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED, m_file,
                                           m_other),
       "[SyncFileMoveEvent type=syncFileMoveCompleted file=\"/a/b.psd\" movedFile=\"/a/c.psd\"]"},
      {std::make_shared<SyncFileMoveEvent>(SyncFileMoveEvent::SYNC_FILE_MOVE_STARTED, m_file),
       "[SyncFileMoveEvent type=syncFileMoveStarted file=\"/a/b.psd\" movedFile=\"\"]"},
      {std::make_shared<SyncFileErrorEvent>(SyncFileErrorEvent::SYNC_FILE_ERROR, m_file, 106,
                                            "gone"),
       "[SyncFileErrorEvent type=syncFileError file=\"/a/b.psd\" code=106 message=\"gone\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // The call goes through the base event pointer, so it also shows that each class overrides
    // toString.
    EXPECT_EQ(c.event->toString(), c.printed);
    EXPECT_FALSE(c.event->bubbles());
    EXPECT_FALSE(c.event->cancelable());
    // A clone is of the same class with every field: it prints the same.
    const rt::EventPtr copy = c.event->clone();
    // This compares pointers: the clone must be a new object, not a second reference to the same
    // one.
    EXPECT_NE(copy, c.event);
    EXPECT_EQ(copy->toString(), c.printed);
    EXPECT_FALSE(copy->bubbles());
    EXPECT_FALSE(copy->cancelable());
  }
}

TEST_F(SyncEventsTest, CloneKeepsHandlesAndFields) {
  // The type is none of the declared constants, which shows that the constructor takes it as given
  // and the clone carries it over.
  const SyncFileMoveEvent move("any type", m_file, m_other);
  // The cast gives null if clone() built only a base class event, and the ASSERT then stops the
  // test before the pointer is used.
  const auto copy = std::dynamic_pointer_cast<SyncFileMoveEvent>(move.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type(), "any type");
  // The handles themselves are compared, not their paths, so the clone has to refer to the same
  // files.
  EXPECT_EQ(copy->file(), m_file);
  EXPECT_EQ(copy->movedFile(), m_other);

  const SyncEngineErrorEvent error("syncError", 215, "failed");
  const auto errorCopy = std::dynamic_pointer_cast<SyncEngineErrorEvent>(error.clone());
  ASSERT_NE(errorCopy, nullptr);
  EXPECT_EQ(errorCopy->code(), 215);
  EXPECT_EQ(errorCopy->message(), "failed");
}

TEST_F(SyncEventsTest, MoreBytesThanTotalWarnsOnEveryConstruction) {
  // Having more bytes completed than the total, here 5 of 3, is accepted with a warning, unlike a
  // negative count, which throws.
  const SyncFileProgressEvent event("syncFileProgress", m_file, 5, 3);
  // The clones are dropped at once; they are made because each one is a new construction that
  // checks the counts again.
  event.clone();
  event.clone();
  const std::string warning = "WARN: Bytes completed is greater than bytes total.";
  // One direct construction and two clones give three lines. ElementsAre matches the whole list,
  // so the setup must not have written to the debug output either.
  EXPECT_THAT(m_rt.debugLines(), ElementsAre(warning, warning, warning));
}

}  // namespace
}  // namespace dw::sync

/*
 * Checks the asynchronous twins of File and FileStream through the notices they send and the state
 * they leave on the disk. Four tests drive a TestRuntime, whose queue they drain with
 * runUntilIdle; two install a Runtime over a UvLoop, so the work goes to libuv's workers and a
 * listener has to stop the loop. Under the TestRuntime a Notices recorder listens to the object
 * under test, and its whole vector is usually compared, so an extra or missing notice fails as
 * surely as a wrong one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/files/internal/file_ops.h"
#include "dwkit/runtime/files/safe_file_write.h"
#include "dwkit/runtime/testing/captured_debug_output.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/runtime/loop/uv_loop.h"

namespace dw::rt {
namespace {

// Records the notices an object sends, as "type" or "type:detail".
struct Notices {
  // Never cleared, so a later expectation has to include the earlier notices or look at back()
  // alone.
  std::vector<std::string> seen;
  std::vector<std::shared_ptr<File>> listed;
  std::vector<ListenerHandle> keep;

  void listenTo(EventSender& sender) {
    for (const char* type :
         {IoEventType::COMPLETE, IoEventType::CANCEL, IoEventType::CLOSE, IoErrorEvent::IO_ERROR,
          SecurityErrorEvent::SECURITY_ERROR, FileListEvent::DIRECTORY_LISTING}) {
      // The listener holds this recorder's address, so a Notices must stay where it is after
      // listenTo and still exist when the loop delivers.
      auto l = makeListener([this](const EventPtr& e) {
        seen.push_back(e->type());
        if (auto* list = dynamic_cast<FileListEvent*>(e.get())) {
          listed = list->files();
        }
      });
      sender.addEventListener(type, l);
      keep.push_back(l);
    }
  }
};

TEST(FileAsync, ReportsEachOutcomeAsAQueuedNotice) {
  testing::TestRuntime rt;
  testing::TempDir tmp;
  File dir(tmp.path() + "/made/deep");
  Notices notices;
  notices.listenTo(dir);

  dir.createDirectoryAsync();
  EXPECT_TRUE(notices.seen.empty()) << "nothing inside the call";
  EXPECT_FALSE(dir.exists());
  rt.loop().runUntilIdle();
  EXPECT_EQ(notices.seen, (std::vector<std::string>{"complete"}));
  EXPECT_TRUE(dir.isDirectory());

  // b.txt is made first, so a listing in creation order would fail the check on listed[0]. Each
  // temporary stream closes at the end of its statement, which puts the byte on disk before the
  // listing starts.
  std::ofstream(tmp.path() + "/made/deep/b.txt") << "b";
  std::ofstream(tmp.path() + "/made/deep/a.txt") << "a";
  dir.getDirectoryListingAsync();
  rt.loop().runUntilIdle();
  EXPECT_EQ(notices.seen.back(), "directoryListing");
  ASSERT_EQ(notices.listed.size(), 2u);
  EXPECT_EQ(notices.listed[0]->name(), "a.txt");

  File a(tmp.path() + "/made/deep/a.txt");
  File b(tmp.path() + "/made/deep/b.txt");
  Notices fileNotices;
  fileNotices.listenTo(a);
  // Both operations start before the loop runs and report in that order. The refused copy has to
  // leave a.txt in place, since the move then takes it.
  a.copyToAsync(b);  // exists, no overwrite
  a.moveToAsync(b, true);
  rt.loop().runUntilIdle();
  EXPECT_EQ(fileNotices.seen, (std::vector<std::string>{"ioError", "complete"}));
  EXPECT_FALSE(a.exists());
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(a.pendingOperationCount(), 0u);
}

TEST(FileAsync, CancelStopsAPendingOperationWithOneCancelNotice) {
  testing::TestRuntime rt;
  testing::TempDir tmp;
  File tree(tmp.path() + "/tree");
  tree.resolvePath("inner")->createDirectory();
  Notices notices;
  notices.listenTo(tree);

  tree.deleteDirectoryAsync(true);
  tree.getDirectoryListingAsync();
  EXPECT_EQ(tree.pendingOperationCount(), 2u);
  tree.cancel();
  EXPECT_TRUE(notices.seen.empty()) << "the cancel notice is queued too";
  rt.loop().runUntilIdle();
  EXPECT_EQ(notices.seen, (std::vector<std::string>{"cancel", "cancel"}));
  EXPECT_TRUE(tree.exists()) << "a cancelled delete must not run";

  // A file object that dies with work pending reports nothing and does not crash.
  {
    File doomed(tmp.path() + "/tree");
    doomed.deleteDirectoryAsync(true);
  }
  // doomed is gone before the loop gets a turn, so a queued task that still used it would do so
  // here.
  rt.loop().runUntilIdle();
}

// Cancels `file` from inside its running work, on one side of the landing step.
class CancelInsideTheWork {
 public:
  CancelInsideTheWork(File& file, bool afterLanding) {
    // The hook is called with false before the landing step and true after it, and only the
    // matching call cancels. It holds file by reference, so it must be cleared while file is
    // alive.
    internal::setLandingHookForTesting([&file, afterLanding](bool landed) {
      if (landed == afterLanding) {
        file.cancel();
      }
    });
  }
  ~CancelInsideTheWork() { internal::setLandingHookForTesting(nullptr); }
  // A copy would clear the hook when it was destroyed, while the other object still relied on it.
  CancelInsideTheWork(const CancelInsideTheWork&) = delete;
  CancelInsideTheWork& operator=(const CancelInsideTheWork&) = delete;
};

TEST(FileAsync, ACancelDuringTheWorkStopsItBeforeItLandsOrLetsItReport) {
  testing::TestRuntime rt;
  struct Case {
    const char* name;
    std::function<void(File& source, File& destination)> start;
    bool sourceStays;  // when it lands
  };
  const Case cases[] = {
      {"copy", [](File& s, File& d) { s.copyToAsync(d); }, true},
      {"overwriting copy", [](File& s, File& d) { s.copyToAsync(d, true); }, true},
      {"move", [](File& s, File& d) { s.moveToAsync(d, true); }, false},
      {"delete", [](File& s, File&) { s.deleteDirectoryAsync(true); }, false},
  };
  for (const Case& c : cases) {
    for (bool afterLanding : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (afterLanding ? " after landing" : " before landing"));
      // Each of the eight runs needs a fresh tree: a landed move or delete uses up the source, and
      // a landed copy would make a later plain copy fail on an existing destination.
      testing::TempDir tmp;
      File source(tmp.path() + "/tree");
      source.resolvePath("inner")->createDirectory();
      std::ofstream(tmp.path() + "/tree/inner/f.txt") << "f";
      File destination(tmp.path() + "/copy");
      Notices notices;
      notices.listenTo(source);
      {
        // The loop has to run inside this block, because the hook is cleared at its end.
        CancelInsideTheWork cancel(source, afterLanding);
        c.start(source, destination);
        rt.loop().runUntilIdle();
      }
      const bool landed = afterLanding;
      EXPECT_EQ(notices.seen, (std::vector<std::string>{landed ? "complete" : "cancel"}));
      EXPECT_EQ(source.pendingOperationCount(), 0u);
      // Before landing the source must stay in every case. After landing only the copies keep it:
      // for the move, !true || false is false, so the source must be gone.
      EXPECT_EQ(source.exists(), !landed || c.sourceStays);
      if (std::string(c.name) != "delete") {
        EXPECT_EQ(File(tmp.path() + "/copy/inner/f.txt").exists(), landed);
      }
      // The temporary name is built beside the destination, so a cancelled copy would leave it in
      // this directory.
      const auto left = File(tmp.path()).getDirectoryListing();
      for (const auto& entry : left.value()) {
        EXPECT_FALSE(isSafeWriteTemporaryName(entry->name())) << "work left behind";
      }
    }
  }
}

TEST(FileAsync, RunsOnLibuvWorkersAndReportsOnTheLoop) {
  auto loop = std::make_shared<UvLoop>();
  std::shared_ptr<Runtime> previous = Runtime::install(std::make_shared<Runtime>(loop));
  {
    // This block ends before the previous runtime is put back, so the files and listeners die
    // while the runtime they used is still installed.
    testing::TempDir tmp;
    File tree(tmp.path() + "/tree");
    tree.resolvePath("a/b")->createDirectory();
    std::ofstream(tmp.path() + "/tree/a/b/f.txt") << "f";
    File copy(tmp.path() + "/copy");
    std::vector<std::string> seen;
    // The end of the copy starts the delete from inside its own notice, and the second end stops
    // the loop. An "ioError" counts as an end too, so a failure shows as a wrong vector and not as
    // a hang.
    auto onEnd = makeListener([&](const EventPtr& e) {
      seen.push_back(e->type());
      if (seen.size() == 1) {
        tree.deleteDirectoryAsync(true);
      } else {
        loop->stop();
      }
    });
    tree.addEventListener(IoEventType::COMPLETE, onEnd);
    tree.addEventListener(IoErrorEvent::IO_ERROR, onEnd);
    tree.copyToAsync(copy);
    // Should a notice never come, this timer ends run() and lets the expectations fail.
    CallbackId guard = loop->setTimeout(10000, [&] { loop->stop(); });
    loop->run();
    loop->cancel(guard);
    EXPECT_EQ(seen, (std::vector<std::string>{"complete", "complete"}));
    EXPECT_FALSE(tree.exists());
    EXPECT_TRUE(File(tmp.path() + "/copy/a/b/f.txt").exists());
  }
  Runtime::install(previous);
}

TEST(FileAsync, AThrowingListenerOnTheLibuvPathIsLoggedAndTheLoopGoesOn) {
  auto debug = std::make_shared<testing::CapturedDebugOutput>();
  auto loop = std::make_shared<UvLoop>(debug);
  std::shared_ptr<Runtime> previous = Runtime::install(std::make_shared<Runtime>(loop));
  {
    testing::TempDir tmp;
    File dir(tmp.path() + "/made");
    // The first listener asks the loop to stop; the second throws out of the worker's
    // completion. The loop must log the exception and go on to the stop.
    auto stop = makeListener([&](const EventPtr&) { loop->stop(); });
    auto fail = makeListener([](const EventPtr&) { throw IoError("listener failed"); });
    // The 1 ranks stop ahead of fail, so the stop is already requested when the exception is
    // thrown.
    dir.addEventListener(IoEventType::COMPLETE, stop, false, 1);
    dir.addEventListener(IoEventType::COMPLETE, fail);
    dir.createDirectoryAsync();
    CallbackId guard = loop->setTimeout(10000, [&] { loop->stop(); });
    loop->run();
    loop->cancel(guard);
    EXPECT_TRUE(dir.isDirectory());
    // The operation counts as ended although a listener threw during its notice.
    EXPECT_EQ(dir.pendingOperationCount(), 0u);
    std::vector<std::string> lines = debug->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("listener failed"), std::string::npos) << lines[0];
  }
  Runtime::install(previous);
}

TEST(FileStreamAsync, ReportsOpenFailureAndCloseAsNotices) {
  testing::TestRuntime rt;
  testing::TempDir tmp;
  FileStream stream;
  Notices notices;
  notices.listenTo(stream);

  stream.openAsync(File(tmp.path() + "/missing"), FileMode::READ);
  EXPECT_TRUE(notices.seen.empty());
  rt.loop().runUntilIdle();
  EXPECT_EQ(notices.seen, (std::vector<std::string>{"ioError"}));

  File file(tmp.path() + "/out");
  // The stream whose open failed is used again, and writeUTF follows with no turn of the loop
  // between.
  stream.openAsync(file, FileMode::WRITE);
  stream.writeUTF("x");
  stream.close();
  stream.close();  // a second close sends nothing more
  rt.loop().runUntilIdle();
  EXPECT_EQ(notices.seen, (std::vector<std::string>{"ioError", "close"}));
  // writeUTF puts a two-byte length before the text: 2 + 1 for "x" makes 3.
  EXPECT_EQ(file.size(), 3u);

  stream.open(file, FileMode::READ);  // opened synchronously: no close notice
  stream.close();
  rt.loop().runUntilIdle();
  EXPECT_EQ(notices.seen.size(), 2u);
}

}  // namespace
}  // namespace dw::rt

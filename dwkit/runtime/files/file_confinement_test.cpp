// Files confined to a root (File::resolveInside) on a temporary tree with links that lead out
// of it, links that stay inside and a FIFO; long names and special files for every File.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/files/safe_file_write.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::rt {
namespace {

using testing::contentOf;

// Goes through a free File, so the set-up can write outside the root as well. writeUTFBytes adds
// no length prefix, so the file holds exactly `content`.
void put(const std::string& path, std::string_view content) {
  FileStream stream;
  stream.open(File(path), FileMode::WRITE);
  stream.writeUTFBytes(content);
  stream.close();
}

// The names in a directory, without following anything.
std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> names;
  const auto listing = File(path).getDirectoryListing();
  // value() throws when the path is not a directory, so a wrong path fails the test and does not
  // pass for an empty directory. The names keep the sorted order of the listing, which
  // whole-vector comparisons rely on.
  for (const auto& entry : listing.value()) {
    names.push_back(entry->name());
  }
  return names;
}

// A temporary tree:
//   outside/secret.txt               "secret"
//   outside/dir/kept.txt             "kept"
//   root/inner/a.txt                 "a"
//   root/inward -> inner             relative link that stays inside
//   root/absInward -> <root>/inner   absolute link that stays inside
//   root/out -> ../outside           relative link out
//   root/absOut -> <tmp>/outside     absolute link out
//   root/secret -> ../outside/secret.txt
//   root/fifo                        a FIFO with no other end
class LinkedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    File(outside() + "/dir").createDirectory();
    // Makes root too, as a missing parent; the links and the FIFO below need it to exist.
    File(root() + "/inner").createDirectory();
    put(outside() + "/secret.txt", "secret");
    put(outside() + "/dir/kept.txt", "kept");
    put(root() + "/inner/a.txt", "a");
    link("inner", "inward");
    link(root() + "/inner", "absInward");
    link("../outside", "out");
    link(outside(), "absOut");
    link("../outside/secret.txt", "secret");
    // Making a FIFO does not wait, only opening it can. Mode 0600 lets the owner read and write,
    // so a later refusal comes from the kind of file and not from its permissions.
    ASSERT_EQ(::mkfifo((root() + "/fifo").c_str(), 0600), 0);
  }

  // The target is stored as given and not checked. A relative one is read from the link's own
  // directory: "../outside" in root leads to the sibling of root.
  void link(const std::string& target, const std::string& name) const {
    ASSERT_EQ(::symlink(target.c_str(), (root() + "/" + name).c_str()), 0) << name;
  }

  std::string root() const { return m_tmp.path() + "/root"; }
  std::string outside() const { return m_tmp.path() + "/outside"; }
  // The check made here is lexical, so "out/secret.txt" is accepted and gets root() as its root.
  // The refusal comes only when an operation resolves the path on the disk.
  std::shared_ptr<File> inside(std::string_view relative) const {
    return File(root()).resolveInside(relative);
  }
  // Everything outside the root, to show that nothing there changed.
  std::string outsideState() const {
    // Contents reveal an overwrite or append, names reveal a file added or removed. The untouched
    // tree gives "secret.txt=secret;dir/kept.txt=kept;/dir,/secret.txt,/dir/kept.txt,".
    std::string state;
    for (const char* name : {"secret.txt", "dir/kept.txt"}) {
      state += std::string(name) + "=" + contentOf(File(outside() + "/" + name)) + ";";
    }
    for (const char* dir : {"", "/dir"}) {
      for (const std::string& name : namesIn(outside() + dir)) {
        state += std::string(dir) + "/" + name + ",";
      }
    }
    return state;
  }

  // Every path of the fixture hangs off this directory. GoogleTest makes a new fixture object for
  // each test, so no test sees the changes of another.
  testing::TempDir m_tmp;
};

TEST_F(LinkedTree, NoOperationFollowsALinkOutOfTheRoot) {
  const std::string before = outsideState();
  for (const std::string way : {"out", "absOut"}) {
    const std::string x = way + "/";
    struct Case {
      std::string name;
      std::function<void()> run;
    };
    // The lambdas hold x by reference and run within the same pass over `way`. A refused case must
    // leave the tree as it was, because the cases after it and the second pass use the same files.
    const std::vector<Case> cases = {
        {"read", [&] { FileStream().open(*inside(x + "secret.txt"), FileMode::READ); }},
        {"write", [&] { FileStream().open(*inside(x + "new.txt"), FileMode::WRITE); }},
        {"append", [&] { FileStream().open(*inside(x + "secret.txt"), FileMode::APPEND); }},
        {"update through a final link", [&] { FileStream().open(*inside("secret"), "update"); }},
        {"safe write", [&] { writeFileSafely(*inside(x + "new.txt"), "x"); }},
        {"delete file", [&] { inside(x + "secret.txt")->deleteFile(); }},
        {"delete tree", [&] { inside(x + "dir")->deleteDirectory(true); }},
        {"create directory", [&] { inside(x + "made/deeper")->createDirectory(); }},
        {"copy out of it", [&] { inside(x + "secret.txt")->copyTo(*inside("c.txt")); }},
        {"copy into it", [&] { inside("inner/a.txt")->copyTo(*inside(x + "c.txt")); }},
        {"overwrite into it",
         [&] { inside("inner/a.txt")->copyTo(*inside(x + "secret.txt"), true); }},
        {"move out of it", [&] { inside(x + "secret.txt")->moveTo(*inside("m.txt")); }},
        {"move into it", [&] { inside("inner/a.txt")->moveTo(*inside(x + "m.txt")); }},
        {"canonical form", [&] { inside(x + "secret.txt")->canonicalize(); }},
        {"attributes", [&] { inside(x + "secret.txt")->size(); }},
        {"a lexical way up from a confined file",
         [&] { inside("inner")->resolvePath("../../outside/secret.txt")->deleteFile(); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(way + ": " + c.name);
      try {
        c.run();
        ADD_FAILURE() << "not refused";
      } catch (const IoError& e) {
        // The text is checked as well as the type, because a missing file or a denied permission
        // is an IoError too and would hide a link that was followed.
        EXPECT_NE(std::string(e.what()).find("leads out of its tree"), std::string::npos)
            << e.what();
      }
    }
    SCOPED_TRACE(way);
    // These queries answer where size() throws: what lies beyond the link counts as absent, while
    // the link itself is still seen as a link.
    EXPECT_FALSE(inside(x + "secret.txt")->exists());
    EXPECT_FALSE(inside(way)->isDirectory()) << "the link is described as itself";
    EXPECT_TRUE(inside(way)->isSymbolicLink());
    EXPECT_EQ(inside(x + "dir")->getDirectoryListing(), std::nullopt);
    EXPECT_EQ(inside(way)->getDirectoryListing(), std::nullopt);
  }
  EXPECT_EQ(outsideState(), before);
  EXPECT_EQ(contentOf(*inside("inner/a.txt")), "a") << "nothing was moved away";

  // A final link is itself inside the tree: deleting or replacing it leaves its target alone.
  writeFileSafely(*inside("secret"), "replaced");
  EXPECT_FALSE(inside("secret")->isSymbolicLink());
  EXPECT_EQ(contentOf(*inside("secret")), "replaced");
  // With `true` a real directory would be emptied first; here only the link may go, which the
  // comparison of outsideState() confirms.
  inside("out")->deleteDirectory(true);
  EXPECT_FALSE(inside("out")->exists());
  EXPECT_EQ(outsideState(), before);
}

TEST_F(LinkedTree, LinksThatStayInsideAreFollowed) {
  for (const std::string way : {"inward", "absInward"}) {
    SCOPED_TRACE(way);
    EXPECT_EQ(contentOf(*inside(way + "/a.txt")), "a");
    EXPECT_TRUE(inside(way)->isDirectory());
    // Both passes write into the same inner directory, so the names carry `way`: inward.txt, then
    // absInward.txt. Reading back through a free File on the real path shows that the link was
    // followed.
    writeFileSafely(*inside(way + "/" + way + ".txt"), way);
    EXPECT_EQ(contentOf(File(root() + "/inner/" + way + ".txt")), way);
    inside(way + "/sub/" + way)->createDirectory();
    EXPECT_TRUE(File(root() + "/inner/sub/" + way).isDirectory());
    inside(way + "/a.txt")->copyTo(*inside(way + ".copy"));
    EXPECT_EQ(contentOf(*inside(way + ".copy")), "a");
  }
  // Entries of a confined listing stay confined.
  auto listing = inside("inward")->getDirectoryListing();
  ASSERT_TRUE(listing);
  // An empty listing would let the loop below pass without checking anything.
  ASSERT_FALSE(listing->empty());
  for (const auto& entry : *listing) {
    EXPECT_EQ(entry->confinementRoot(), root()) << entry->nativePath();
  }
  // The parent of root/inner is the root, which still counts as inside and keeps the confinement.
  // One step further up the File is free.
  EXPECT_EQ(inside("inner")->parent()->confinementRoot(), root());
  EXPECT_EQ(inside("inner")->parent()->parent()->confinementRoot(), "") << "above the root";
}

TEST_F(LinkedTree, AsynchronousOperationsReportAWayOutAsASecurityError) {
  testing::TestRuntime rt;
  const std::string before = outsideState();
  std::vector<std::string> seen;
  auto record = makeListener([&](const EventPtr& e) { seen.push_back(e->type()); });
  // The vector keeps the files alive until the loop has run; a File destroyed earlier would drop
  // its operation without a notice.
  std::vector<std::shared_ptr<File>> files = {inside("out/secret.txt"), inside("absOut/dir"),
                                              inside("inner/a.txt")};
  for (const auto& file : files) {
    for (const char* type : {IoEventType::COMPLETE, IoErrorEvent::IO_ERROR,
                             SecurityErrorEvent::SECURITY_ERROR}) {
      file->addEventListener(type, record);
    }
  }
  files[0]->deleteFileAsync();
  files[1]->deleteDirectoryAsync(true);
  // Only the destination leads out here, yet the notice comes on the source, the object that
  // started the move. The destination object is a temporary, already gone when the work runs.
  files[2]->moveToAsync(*inside("out/moved.txt"));
  rt.loop().runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"securityError", "securityError", "securityError"}));
  EXPECT_EQ(outsideState(), before);
}

TEST_F(LinkedTree, SpecialFilesAreRefusedWithoutBlocking) {
  // Each open would wait forever for the FIFO's other end if it blocked.
  const std::vector<std::shared_ptr<File>> fifos = {inside("fifo"),
                                                    std::make_shared<File>(root() + "/fifo")};
  for (const auto& fifo : fifos) {
    for (std::string_view mode : {FileMode::READ, FileMode::WRITE, FileMode::UPDATE,
                                  FileMode::APPEND}) {
      SCOPED_TRACE(fifo->confinementRoot() + " " + std::string(mode));
      FileStream stream;
      try {
        stream.open(*fifo, mode);
        ADD_FAILURE() << "opened";
      } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
      }
      EXPECT_FALSE(stream.isOpen());
    }
  }
  try {
    // Opening this device would not wait, so the refusal has to rest on the kind of file alone.
    FileStream().open(File("/dev/null"), FileMode::READ);
    ADD_FAILURE() << "a device was opened";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }

  // Copies refuse them too, and leave nothing behind; a tree holding one is not copied at all.
  EXPECT_THROW(inside("fifo")->copyTo(*inside("fifo.copy")), IoError);
  // The tree holds ordinary files besides the FIFO, and the destination must still not appear, not
  // even with a part of them.
  EXPECT_THROW(File(root()).copyTo(File(m_tmp.path() + "/copy")), IoError);
  EXPECT_FALSE(File(m_tmp.path() + "/copy").exists());
  // Looks in the directory of fifo.copy, where the first copy would have built its temporary name.
  std::vector<std::string> names = namesIn(root());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) {
              return isSafeWriteTemporaryName(n) || n == "fifo.copy";
            }),
            0);

  // Asynchronously the refusal is an "ioError", and the loop goes on.
  testing::TestRuntime rt;
  FileStream stream;
  std::vector<std::string> seen;
  auto record = makeListener([&](const EventPtr& e) { seen.push_back(e->type()); });
  stream.addEventListener(IoErrorEvent::IO_ERROR, record);
  stream.openAsync(*inside("fifo"), FileMode::READ);
  EXPECT_FALSE(stream.isOpen());
  rt.loop().runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"ioError"}));
}

TEST_F(LinkedTree, ANulByteNeverCutsAConfinedPathShort) {
  // The system reads a path only up to a NUL byte: "<root>/..<NUL>" is lexically inside the
  // root, but the disk would see the root's parent.
  const std::string up("..\0", 3);
  // resolvePath is used because resolveInside refuses a NUL byte at once. The last segment is
  // three bytes long and so is not "..", and normalising keeps it: the paths are root/..<NUL> and
  // root/inner/..<NUL>. Cut at the NUL, they would name the parent of the root and the root.
  const std::shared_ptr<File> aboveRoot = inside("inner")->resolvePath("../" + up);
  const std::shared_ptr<File> aboveInner = inside("inner")->resolvePath(up);
  // Stops the test if the root was lost, since the cases below include a move and a recursive
  // delete.
  ASSERT_EQ(aboveRoot->confinementRoot(), root());
  // The destination needs a directory of its own: inside m_tmp the copy would be refused as a
  // directory copied into itself, which is a different reason from the one under test.
  testing::TempDir elsewhere;
  const std::string before = outsideState();
  struct Case {
    std::string name;
    std::function<void()> run;
  };
  // The byte stands at the end of the path in the first four cases and in the middle for the safe
  // write and the stream. Cut short, the recursive delete would fall on the whole root.
  const std::vector<Case> cases = {
      {"copy the root's parent away",
       [&] { aboveRoot->copyTo(File(elsewhere.path() + "/taken")); }},
      {"move the root's parent", [&] { aboveRoot->moveTo(File(elsewhere.path() + "/taken")); }},
      {"delete a tree through it", [&] { aboveInner->deleteDirectory(true); }},
      {"size", [&] { aboveRoot->size(); }},
      {"safe write", [&] { writeFileSafely(*aboveInner->resolvePath("x"), "x"); }},
      {"stream", [&] { FileStream().open(*inside("inner")->resolvePath(up + "/a.txt"), "read"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "not refused";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("leads out of its tree"), std::string::npos) << e.what();
    }
  }
  // The parent of the root does exist, so a path cut at the NUL would give true here.
  EXPECT_FALSE(aboveRoot->exists());
  EXPECT_FALSE(File(elsewhere.path() + "/taken").exists());
  EXPECT_EQ(contentOf(*inside("inner/a.txt")), "a");
  EXPECT_EQ(outsideState(), before);

  // A free path with one is refused as well rather than cut.
  EXPECT_THROW(File(root() + "/inner/" + up).deleteDirectory(true), IoError);
  EXPECT_EQ(contentOf(*inside("inner/a.txt")), "a");
}

TEST(FileNames, NamesOfAnyAllowedLengthWorkForTheSafeWriteCopyAndMove) {
  testing::TempDir tmp;
  const std::string longName = std::string(251, 'n') + ".psd";  // 255 bytes: the limit
  const std::string target = tmp.path() + "/" + longName;
  const std::string other = tmp.path() + "/" + std::string(240, 'o');
  // The first write makes the file and the second replaces it. The name is already at the limit,
  // so a temporary name formed by adding even one byte to it would be refused by the system.
  writeFileSafely(File(target), "first");
  writeFileSafely(File(target), "second");
  EXPECT_EQ(contentOf(File(target)), "second");

  put(other, "other");
  File(other).copyTo(File(target), true);
  EXPECT_EQ(contentOf(File(target)), "other");
  // The copy left its source in place. The new text tells the result of the move apart from that
  // of the copy, as both end at the same target.
  writeFileSafely(File(other), "moved");
  File(other).moveTo(File(target), true);
  EXPECT_EQ(contentOf(File(target)), "moved");

  // A directory over a file of a long name, and back.
  File(other + "/d").createDirectory();
  // The system's rename does not put a directory over a file, so the old file has to be out of the
  // way before the directory can take its name.
  File(other).moveTo(File(target), true);
  EXPECT_TRUE(File(target + "/d").isDirectory());
  File(target).copyTo(File(other), true);
  EXPECT_TRUE(File(other + "/d").isDirectory());
  // Compares the whole directory, so a leftover of any name fails. 'n' sorts before 'o', which
  // puts longName first.
  EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{longName, std::string(240, 'o')}))
      << "no temporary file left";
}

}  // namespace
}  // namespace dw::rt

/*
 * Checks File first on path texts that need not exist, then on real entries in a temporary
 * directory. Content is written and read back by helpers built on standard streams, so the result
 * of a File operation is judged without using File for it. Symbolic links that point out of a tree
 * show whether deleting and copying act on the link or on its target. The last test needs a second
 * file system and the right to make files immutable, and skips itself where either is lacking.
 */
#include "dwkit/runtime/files/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string_view>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/temp_dir.h"

namespace dw::rt {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller looks at it.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file is there.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(File, PathPartsAreLexical) {
  struct Case {
    const char* path;
    const char* native;
    const char* name;
    // No dot at all gives no value, while a name ending in a dot gives an empty extension.
    std::optional<std::string> extension;
    const char* parent;  // nullptr: none
  };
  // The second row loses its double slash, its "." and its trailing slash, and "c/.." cancels out;
  // only the part after the last dot counts as the extension. The last row cannot climb above the
  // root, which has neither a name nor a parent.
  const Case cases[] = {
      {"/a/b/photo.jpg", "/a/b/photo.jpg", "photo.jpg", "jpg", "/a/b"},
      {"/a//b/./c/../d.tar.gz/", "/a/b/d.tar.gz", "d.tar.gz", "gz", "/a/b"},
      {"/top", "/top", "top", std::nullopt, "/"},
      {"/.hidden", "/.hidden", ".hidden", "hidden", "/"},
      {"/name.", "/name.", "name.", "", "/"},
      {"/../..", "/", "", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    File f(c.path);
    EXPECT_EQ(f.nativePath(), c.native);
    EXPECT_EQ(f.name(), c.name);
    EXPECT_EQ(f.extension(), c.extension);
    if (c.parent) {
      // ASSERT ends the test here, because the next line dereferences the pointer.
      ASSERT_NE(f.parent(), nullptr);
      EXPECT_EQ(f.parent()->nativePath(), c.parent);
    } else {
      EXPECT_EQ(f.parent(), nullptr);
    }
  }
  File dir("/root/files");
  // resolvePath may leave the directory, by ".." or by an absolute path; resolveInside must refuse
  // a result outside it.
  EXPECT_EQ(dir.resolvePath("a/b")->nativePath(), "/root/files/a/b");
  EXPECT_EQ(dir.resolvePath("../x")->nativePath(), "/root/x");
  EXPECT_EQ(dir.resolvePath("/abs")->nativePath(), "/abs");
  EXPECT_EQ(dir.resolveInside("a/../b")->nativePath(), "/root/files/b");
  // The result /root/files2/x begins with the same text as /root/files, so a bare comparison of
  // prefixes would let it through.
  EXPECT_THROW(dir.resolveInside("../files2/x"), InvalidArgumentError);
  // Taken as absolute this comes to "/", taken below the directory it comes to "/root"; both lie
  // outside.
  EXPECT_THROW(dir.resolveInside("/etc/passwd/../../.."), InvalidArgumentError);
  // The system reads a path only up to a NUL byte: "..\0" is lexically a name inside, but on
  // the disk it is the parent directory.
  for (std::string_view bad : {std::string_view("..\0", 3), std::string_view("a/..\0/b", 7),
                               std::string_view("a\0b", 3)}) {
    SCOPED_TRACE(std::string(bad.substr(0, bad.find('\0'))));
    EXPECT_THROW(dir.resolveInside(bad), InvalidArgumentError);
  }
  EXPECT_TRUE(dir.contains(File("/root/files/a")));
  EXPECT_FALSE(dir.contains(File("/root/filesx")));
}

TEST(File, ReportsKindSizeAndDates) {
  testing::TempDir tmp;
  File dir(tmp.path());
  auto file = dir.resolvePath("data.bin");
  EXPECT_FALSE(file->exists());
  EXPECT_THROW(file->size(), IoError);
  EXPECT_THROW(file->modificationDate(), IoError);
  writeText(file->nativePath(), "12345");
  EXPECT_TRUE(file->exists());
  EXPECT_FALSE(file->isDirectory());
  EXPECT_TRUE(dir.isDirectory());
  EXPECT_EQ(file->size(), 5u);
  // The dates are in milliseconds, but time() counts whole seconds, so the two can differ by most
  // of a second even at once; the check allows 5 seconds.
  std::int64_t now = static_cast<std::int64_t>(::time(nullptr)) * 1000;
  EXPECT_NEAR(static_cast<double>(file->modificationDate()), static_cast<double>(now), 5000.0);
  EXPECT_LE(file->creationDate(), file->modificationDate() + 1000);

  ASSERT_EQ(::symlink(tmp.path().c_str(), (tmp.path() + "/link").c_str()), 0);
  File viaLink(tmp.path() + "/link/data.bin");
  // canonicalize rewrites the object's own path, replacing the link by the directory it leads to.
  viaLink.canonicalize();
  File expected(tmp.path() + "/data.bin");
  expected.canonicalize();  // the temporary folder may itself sit behind a link
  EXPECT_EQ(viaLink.nativePath(), expected.nativePath());
  EXPECT_TRUE(dir.resolvePath("link")->isSymbolicLink());
}

TEST(File, CreatesListsAndDeletes) {
  testing::TempDir tmp;
  File dir(tmp.path());
  auto deep = dir.resolvePath("a/b/c");
  // Neither "a" nor "a/b" exists yet, so one call has to make the whole chain.
  deep->createDirectory();
  deep->createDirectory();  // already there: fine
  EXPECT_TRUE(deep->isDirectory());
  writeText(tmp.path() + "/a/z.txt", "z");
  writeText(tmp.path() + "/a/m.txt", "m");

  auto listing = dir.resolvePath("a")->getDirectoryListing();
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> names;
  for (const auto& entry : *listing) {
    names.push_back(entry->nativePath());
  }
  // The order is part of the check: the entries come sorted by path, although z.txt was written
  // before m.txt.
  EXPECT_EQ(names, (std::vector<std::string>{tmp.path() + "/a/b", tmp.path() + "/a/m.txt",
                                             tmp.path() + "/a/z.txt"}));
  // A file or a missing path gives no value, which a caller can tell apart from the empty list of
  // an empty directory.
  EXPECT_FALSE(dir.resolvePath("a/z.txt")->getDirectoryListing().has_value());
  EXPECT_FALSE(dir.resolvePath("missing")->getDirectoryListing().has_value());

  EXPECT_THROW(dir.resolvePath("a/z.txt")->createDirectory(), IoError);
  // Each delete call refuses the other kind of entry. The refusals must also leave the entries in
  // place, since the steps below still delete them.
  EXPECT_THROW(dir.resolvePath("a")->deleteFile(), IoError);
  EXPECT_THROW(dir.resolvePath("a/z.txt")->deleteDirectory(), IoError);
  EXPECT_THROW(dir.resolvePath("a")->deleteDirectory(false), IoError);  // not empty
  dir.resolvePath("a/z.txt")->deleteFile();
  EXPECT_FALSE(dir.resolvePath("a/z.txt")->exists());
  dir.resolvePath("a")->deleteDirectory(true);
  EXPECT_FALSE(dir.resolvePath("a")->exists());
  // Caught by hand instead of with EXPECT_THROW, because the message must also name the path.
  try {
    dir.resolvePath("gone")->deleteFile();
    FAIL() << "expected IoError";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("gone"), std::string::npos) << e.what();
  }
}

// Plants one link to a directory and one to a file, at different depths. If the recursion followed
// the directory link, it would delete precious.txt.
TEST(File, RecursiveDeleteNeverFollowsALinkOutOfTheTree) {
  testing::TempDir tmp;
  File outside(tmp.path() + "/outside");
  outside.createDirectory();
  writeText(tmp.path() + "/outside/precious.txt", "keep me");
  File tree(tmp.path() + "/tree");
  tree.resolvePath("sub")->createDirectory();
  writeText(tmp.path() + "/tree/sub/own.txt", "mine");
  ASSERT_EQ(
      ::symlink((tmp.path() + "/outside").c_str(), (tmp.path() + "/tree/sub/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((tmp.path() + "/outside/precious.txt").c_str(),
                      (tmp.path() + "/tree/filelink").c_str()),
            0);

  tree.deleteDirectory(true);
  EXPECT_FALSE(tree.exists());
  EXPECT_EQ(readText(tmp.path() + "/outside/precious.txt"), "keep me");

  // A link given itself is deleted as a link.
  ASSERT_EQ(::symlink((tmp.path() + "/outside").c_str(), (tmp.path() + "/top").c_str()), 0);
  File(tmp.path() + "/top").deleteDirectory(true);
  // Asks about the entry itself: the link must be gone while its target keeps its content.
  EXPECT_FALSE(File(tmp.path() + "/top").isSymbolicLink());
  EXPECT_EQ(readText(tmp.path() + "/outside/precious.txt"), "keep me");
}

TEST(File, CopiesAndMovesWithTheOverwriteFlag) {
  testing::TempDir tmp;
  File dir(tmp.path());
  writeText(tmp.path() + "/src.txt", "source");
  writeText(tmp.path() + "/dst.txt", "old");
  auto src = dir.resolvePath("src.txt");
  auto dst = dir.resolvePath("dst.txt");

  // Without the flag an existing target is refused, and the next line makes sure that its old
  // content was not touched first.
  EXPECT_THROW(src->copyTo(*dst), IoError);
  EXPECT_EQ(readText(dst->nativePath()), "old");
  src->copyTo(*dst, true);
  EXPECT_EQ(readText(dst->nativePath()), "source");
  EXPECT_EQ(readText(src->nativePath()), "source");

  // A tree with a link inside is copied with the link as a link.
  dir.resolvePath("tree/inner")->createDirectory();
  writeText(tmp.path() + "/tree/inner/f.txt", "f");
  // The link points to the root directory, so a copy that followed it would try to take in the
  // whole file system.
  ASSERT_EQ(::symlink("/", (tmp.path() + "/tree/rootlink").c_str()), 0);
  dir.resolvePath("tree")->copyTo(*dir.resolvePath("copy"));
  EXPECT_EQ(readText(tmp.path() + "/copy/inner/f.txt"), "f");
  EXPECT_TRUE(dir.resolvePath("copy/rootlink")->isSymbolicLink());
  // A copy into its own subtree would keep meeting the entries it has just made, so it must be
  // refused.
  EXPECT_THROW(dir.resolvePath("tree")->copyTo(*dir.resolvePath("tree/inner/again")), IoError);

  // A directory replaces an existing file only with overwrite, and the move empties the source.
  EXPECT_THROW(dir.resolvePath("copy")->moveTo(*dst), IoError);
  dir.resolvePath("copy")->moveTo(*dst, true);
  EXPECT_FALSE(dir.resolvePath("copy")->exists());
  // dst.txt is now a directory despite its name, which sets up the next step, where a file
  // replaces it.
  EXPECT_EQ(readText(tmp.path() + "/dst.txt/inner/f.txt"), "f");
  // ...and a file replaces a full directory.
  src->moveTo(*dst, true);
  EXPECT_FALSE(src->exists());
  EXPECT_EQ(readText(dst->nativePath()), "source");
  EXPECT_THROW(src->moveTo(*dst, true), IoError);  // nothing left to move
}

// Sets or clears the immutable flag of a file; false where the file system or the process's
// rights do not allow it.
bool setImmutable(const std::string& path, bool on) {
  // Read access is enough to change the flags, and an immutable file could not be opened for
  // writing when the flag is to be cleared.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Changes one bit of the flags just read, so the file's other attributes are kept.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST(File, AMoveAcrossFileSystemsThatCannotDeleteItsSourceIsAFailure) {
  // Across file systems a move is a copy and a delete: when the delete fails, the source is
  // still there and the move did not happen as asked.
  testing::TempDir tmp;
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/dev/shm/dwkit-move-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string other = pattern;
  struct stat a;
  struct stat b;
  // Equal device numbers mean that a plain rename would do, and the copy and delete under test
  // would not run. The directory is removed before the skip, which returns from the test.
  if (::stat(tmp.path().c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0 ||
      a.st_dev == b.st_dev) {
    File(other).deleteDirectory(true);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  File(tmp.path() + "/tree").createDirectory();
  writeText(tmp.path() + "/tree/stuck.txt", "stuck");
  writeText(tmp.path() + "/single.txt", "single");
  // The second call runs only if the first succeeded, so one file may be immutable even when the
  // result is false.
  const bool immutable = setImmutable(tmp.path() + "/tree/stuck.txt", true) &&
                         setImmutable(tmp.path() + "/single.txt", true);
  if (immutable) {
    // Covers a directory whose child cannot be deleted as well as a single file that cannot be
    // deleted.
    for (const char* name : {"tree", "single.txt"}) {
      SCOPED_TRACE(name);
      try {
        File(tmp.path() + "/" + name).moveTo(File(other + "/" + name));
        ADD_FAILURE() << "reported as moved";
      } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot delete the source"), std::string::npos)
            << e.what();
      }
      EXPECT_TRUE(File(tmp.path() + "/" + name).exists());
    }
  }
  // Clears both flags whatever happened above, because an immutable file cannot be deleted and
  // would block the removal of the temporary directory.
  setImmutable(tmp.path() + "/tree/stuck.txt", false);
  setImmutable(tmp.path() + "/single.txt", false);
  File(other).deleteDirectory(true);
  // The skip comes last because it returns at once, and the cleanup above must run first.
  if (!immutable) {
    GTEST_SKIP() << "files cannot be made immutable here";
  }
}

}  // namespace
}  // namespace dw::rt

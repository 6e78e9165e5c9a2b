#include "dwkit/runtime/files/internal/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <utility>

namespace dw::rt::internal {

namespace fs = std::filesystem;

namespace {

// Our own reasons beside the system's error numbers (see LEAVES_TREE).
constexpr int TOO_DEEP = LEAVES_TREE + 1;
constexpr int NOT_REGULAR = LEAVES_TREE + 2;

// Trees deeper than this are refused by the walks that copy and delete them: each level holds
// descriptors open, and no tree the system works on comes near it.
constexpr int MAX_TREE_DEPTH = 256;

}  // namespace

bool FileOpError::isSecurityError() const {
  return m_leavesTree || m_errorNumber == EACCES || m_errorNumber == EPERM;
}

void throwFileError(std::string_view what, const std::string& path, int errorNumber) {
  std::string reason;
  switch (errorNumber) {
    case LEAVES_TREE:
      reason = "the path leads out of its tree";
      break;
    case TOO_DEEP:
      reason = "the tree is nested more than " + std::to_string(MAX_TREE_DEPTH) + " levels deep";
      break;
    case NOT_REGULAR:
      reason = "not a regular file";
      break;
    default:
      reason = std::strerror(errorNumber);
  }
  // A NUL byte would end the text early: it is shown as "\0".
  std::string shown;
  for (char c : path) {
    shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  }
  throw FileOpError(std::string(what) + " \"" + shown + "\": " + reason, errorNumber,
                    errorNumber == LEAVES_TREE);
}

namespace {

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  int get() const { return m_fd; }
  // Gives the descriptor up to the caller.
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd = -1;
};

std::string parentPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// `path` (below `root`) without the root and its slash.
std::string relativeTo(const std::string& path, const std::string& root) {
  return path.substr(root == "/" ? 1 : root.size() + 1);
}

// The system reads a path only up to its first NUL byte, so a path holding one is not the path
// that was checked ("<root>/..<NUL>" lies lexically inside the root and names its parent):
// -LEAVES_TREE for a confined place, -EINVAL for a free one, else 0.
int refuseCutPath(const Place& place) {
  if (place.path.find('\0') == std::string::npos && place.root.find('\0') == std::string::npos) {
    return 0;
  }
  return place.root.empty() ? -EINVAL : -LEAVES_TREE;
}

// Opens `place` with `flags` (close-on-exec added). A free path, and a confined root itself, is
// opened as usual; a confined path is resolved under its root so that no link and no ".." leads
// out of it. Returns the descriptor, or the negated error number (-LEAVES_TREE for a way out).
int openPlace(const Place& place, int flags, mode_t mode = 0) {
  if (int rc = refuseCutPath(place); rc < 0) {
    return rc;
  }
  flags |= O_CLOEXEC;
  if (place.root.empty() || place.path == place.root) {
    int fd = ::open(place.path.c_str(), flags, mode);
    return fd >= 0 ? fd : -errno;
  }
  if (!isAtOrBelow(place.path, place.root)) {
    return -LEAVES_TREE;
  }
  Fd root(::open(place.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    return -errno;
  }
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  auto openBeneath = [&](const std::string& relative) -> int {
    for (int attempt = 0;; ++attempt) {
      long fd = ::syscall(SYS_openat2, root.get(), relative.c_str(), &how, sizeof how);
      if (fd >= 0) {
        return static_cast<int>(fd);
      }
      const int e = errno;
      // EAGAIN: a rename raced the check that ".." stays inside; the kernel asks for a retry.
      if (e == EINTR || (e == EAGAIN && attempt < 16)) {
        continue;
      }
      return e == EXDEV ? -LEAVES_TREE : -e;
    }
  };
  int fd = openBeneath(relativeTo(place.path, place.root));
  if (fd != -LEAVES_TREE) {
    return fd;
  }
  // The kernel refuses every absolute link, and a link whose target climbs above the root
  // before it comes back. Such a link may still end inside the tree: resolve it as text, and
  // when the result lies inside, open that (checked again, so a link swapped in meanwhile is
  // still refused). A final link is kept as it is when it is not to be followed.
  std::error_code ec;
  const std::string canonicalRoot = fs::weakly_canonical(place.root, ec).string();
  const bool keepLast = (flags & O_NOFOLLOW) != 0;
  const std::string target = keepLast ? parentPath(place.path) : place.path;
  std::string canonical = fs::weakly_canonical(target, ec).string();
  if (ec || canonicalRoot.empty() || !isAtOrBelow(canonical, canonicalRoot)) {
    return -LEAVES_TREE;
  }
  if (keepLast) {
    canonical += (canonical == "/" ? "" : "/") + nameOf(place.path);
  }
  if (canonical == canonicalRoot) {
    fd = ::open(canonicalRoot.c_str(), flags, mode);
    return fd >= 0 ? fd : -errno;
  }
  return openBeneath(relativeTo(canonical, canonicalRoot));
}

// The confinement of `place`'s parent: the parent of a confined root is a free path (the root
// itself is trusted).
Place parentPlace(const Place& place) {
  const bool confined = !place.root.empty() && place.path != place.root;
  return Place{parentPath(place.path), confined ? place.root : std::string()};
}

// The directory that holds a place (opened as a path only) and the place's last name.
struct Parent {
  Fd dir;
  std::string name;
};

int tryOpenParent(const Place& place, Parent& out) {
  if (int rc = refuseCutPath(place); rc < 0) {
    return rc;
  }
  if (place.path == "/") {
    out.dir = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    out.name = ".";
    return out.dir.get() < 0 ? -errno : 0;
  }
  int fd = openPlace(parentPlace(place), O_PATH | O_DIRECTORY);
  if (fd < 0) {
    return fd;
  }
  out.dir = Fd(fd);
  out.name = nameOf(place.path);
  return 0;
}

Parent openParent(const Place& place, std::string_view what) {
  Parent parent;
  if (int rc = tryOpenParent(place, parent); rc < 0) {
    throwFileError(what, place.path, -rc);
  }
  return parent;
}

bool lstatAt(const Parent& at, struct stat& st) {
  return ::fstatat(at.dir.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The parent of a place that must exist, with the place's own attributes (a link as itself).
Parent openExisting(const Place& place, std::string_view what, struct stat& st) {
  Parent parent = openParent(place, what);
  if (!lstatAt(parent, st)) {
    throwFileError(what, place.path, errno);
  }
  return parent;
}

// The names in the directory `dir` (any descriptor of it), without "." and "..".
std::vector<std::string> entryNames(int dir, std::string_view what, const std::string& shown) {
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throwFileError(what, shown, errno);
  }
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    int e = errno;
    ::close(fd);
    throwFileError(what, shown, e);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
    errno = 0;
  }
  int e = errno;
  ::closedir(stream);
  if (e != 0) {
    throwFileError(what, shown, e);
  }
  return names;
}

// Opens the subdirectory `name` of `dir` as a path only, never through a link.
Fd openSubdirectory(int dir, const std::string& name, std::string_view what,
                    const std::string& shown) {
  Fd sub(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sub.get() < 0) {
    throwFileError(what, shown, errno);
  }
  return sub;
}

// Deletes the entry `name` of `dir` and, for a directory, everything in it; links are deleted
// as links.
void removeTree(int dir, const std::string& name, const std::string& shown, int depth) {
  constexpr std::string_view WHAT = "Cannot delete";
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    throwFileError(WHAT, shown, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    if (depth >= MAX_TREE_DEPTH) {
      throwFileError(WHAT, shown, TOO_DEEP);
    }
    Fd sub = openSubdirectory(dir, name, WHAT, shown);
    for (const std::string& entry : entryNames(sub.get(), WHAT, shown)) {
      removeTree(sub.get(), entry, shown + "/" + entry, depth + 1);
    }
  }
  if (::unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    throwFileError(WHAT, shown, errno);
  }
}

void removeTreeQuietly(int dir, const std::string& name) {
  try {
    removeTree(dir, name, name, 0);
  } catch (const IoError&) {
    // Clean-up of our own temporary work: what cannot go stays.
  }
}

// A fresh short name for work in progress in `dir` (see TEMPORARY_NAME_PREFIX). Names are
// distinct within the process and random across processes; one in use is skipped.
std::string temporaryNameIn(int dir) {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{0};
  for (;;) {
    // splitmix64: distinct counters give distinct names.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * ++counter;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(z));
    std::string name = std::string(TEMPORARY_NAME_PREFIX) + digits;
    // Free when nothing answers to the name (a failure other than "not there" is left to the
    // step that makes the entry); taken, try the next.
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return name;
    }
  }
}

// Opens the entry `name` of `dir` for reading when it is a regular file, without blocking on
// anything else and without following a link.
Fd openRegularAt(int dir, const std::string& name, const std::string& shown) {
  Fd in(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) {
    throwFileError("Cannot copy", shown, errno == ENXIO ? NOT_REGULAR : errno);
  }
  struct stat st;
  if (::fstat(in.get(), &st) != 0) {
    throwFileError("Cannot copy", shown, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    throwFileError("Cannot copy", shown, NOT_REGULAR);
  }
  return in;
}

void copyFileData(int fromDir, const std::string& name, int toDir, const std::string& toName,
                  const std::string& shown) {
  Fd in = openRegularAt(fromDir, name, shown);
  struct stat st;
  ::fstat(in.get(), &st);
  Fd out(::openat(toDir, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  st.st_mode & 07777));
  if (out.get() < 0) {
    throwFileError("Cannot copy", shown, errno);
  }
  bool kernelCopy = true;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n;
    if (kernelCopy) {
      n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernelCopy = false;
        continue;
      }
    } else {
      n = ::read(in.get(), buffer, sizeof buffer);
      for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno != EINTR) {
          throwFileError("Cannot copy", shown, errno);
        }
        done += w > 0 ? w : 0;
      }
    }
    if (n == 0) {
      return;
    }
    if (n < 0 && errno != EINTR) {
      throwFileError("Cannot copy", shown, errno);
    }
  }
}

// Copies the entry `name` of `fromDir` to the new entry `toName` of `toDir`: a link as a link,
// a directory with everything in it, a regular file with its bytes; anything else is refused.
void copyEntry(int fromDir, const std::string& name, int toDir, const std::string& toName,
               const std::string& shown, int depth) {
  struct stat st;
  if (::fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    throwFileError("Cannot copy", shown, errno);
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlinkat(fromDir, name.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      throwFileError("Cannot read link", shown, n < 0 ? errno : ENAMETOOLONG);
    }
    target.resize(static_cast<std::size_t>(n));
    if (::symlinkat(target.c_str(), toDir, toName.c_str()) != 0) {
      throwFileError("Cannot create link", shown, errno);
    }
  } else if (S_ISDIR(st.st_mode)) {
    if (depth >= MAX_TREE_DEPTH) {
      throwFileError("Cannot copy", shown, TOO_DEEP);
    }
    if (::mkdirat(toDir, toName.c_str(), st.st_mode & 07777) != 0) {
      throwFileError("Cannot create directory", shown, errno);
    }
    Fd from = openSubdirectory(fromDir, name, "Cannot copy", shown);
    Fd to = openSubdirectory(toDir, toName, "Cannot copy", shown);
    for (const std::string& entry : entryNames(from.get(), "Cannot copy", shown)) {
      copyEntry(from.get(), entry, to.get(), entry, shown + "/" + entry, depth + 1);
    }
  } else if (S_ISREG(st.st_mode)) {
    copyFileData(fromDir, name, toDir, toName, shown);
  } else {
    throwFileError("Cannot copy", shown, NOT_REGULAR);
  }
}

// Copies the source entry to a fresh temporary name in `toDir`; on a failure nothing is left.
std::string copyToTemporary(const Parent& source, const std::string& shown, int toDir) {
  std::string temp = temporaryNameIn(toDir);
  try {
    copyEntry(source.dir.get(), source.name, toDir, temp, shown, 0);
  } catch (...) {
    removeTreeQuietly(toDir, temp);
    throw;
  }
  return temp;
}

// Renames `from` to `to` (both in `dir` pairs) unless `to` exists; returns 0 or an error
// number (EEXIST when it exists).
int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL) {
    return errno;
  }
  // A file system without the flag: check, then rename.
  struct stat st;
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return EEXIST;
  }
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

// Puts the finished `ready` (in `dir`) in the place of `target` there, which may exist (a
// file, a link or a directory). The old target is deleted only once the new one is in place;
// on a failure `ready` is removed and the target is as it was.
void replaceWith(int dir, const std::string& ready, const std::string& target,
                 const std::string& shown) {
  struct stat old;
  struct stat fresh;
  const bool targetExists = ::fstatat(dir, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  ::fstatat(dir, ready.c_str(), &fresh, AT_SYMLINK_NOFOLLOW);
  if (!targetExists || (!S_ISDIR(old.st_mode) && !S_ISDIR(fresh.st_mode))) {
    if (::renameat(dir, ready.c_str(), dir, target.c_str()) != 0) {
      int e = errno;
      removeTreeQuietly(dir, ready);
      throwFileError("Cannot replace", shown, e);
    }
    return;
  }
  // A directory on either side: swap the two at once, then drop the old one.
  if (::renameat2(dir, ready.c_str(), dir, target.c_str(), RENAME_EXCHANGE) == 0) {
    removeTreeQuietly(dir, ready);
    return;
  }
  if (errno != EINVAL) {
    int e = errno;
    removeTreeQuietly(dir, ready);
    throwFileError("Cannot replace", shown, e);
  }
  std::string aside = temporaryNameIn(dir);
  if (::renameat(dir, target.c_str(), dir, aside.c_str()) != 0) {
    int e = errno;
    removeTreeQuietly(dir, ready);
    throwFileError("Cannot replace", shown, e);
  }
  if (::renameat(dir, ready.c_str(), dir, target.c_str()) != 0) {
    int e = errno;
    ::renameat(dir, aside.c_str(), dir, target.c_str());
    removeTreeQuietly(dir, ready);
    throwFileError("Cannot replace", shown, e);
  }
  removeTreeQuietly(dir, aside);
}

// Lands the finished temporary `ready` in `to`'s directory under `to`'s name.
void land(const Parent& to, const std::string& ready, bool overwrite, const std::string& shown) {
  if (overwrite) {
    replaceWith(to.dir.get(), ready, to.name, shown);
    return;
  }
  if (int e = renameNoReplace(to.dir.get(), ready, to.dir.get(), to.name); e != 0) {
    removeTreeQuietly(to.dir.get(), ready);
    throwFileError(e == EEXIST ? "Cannot copy to existing" : "Cannot copy to", shown, e);
  }
}

void refuseCopyIntoItself(const Place& from, const Place& to, const struct stat& source) {
  if (!S_ISDIR(source.st_mode)) {
    return;
  }
  std::string origin = canonicalPath(Place{from.path, {}});
  std::string destination = canonicalPath(Place{to.path, {}});
  if (isAtOrBelow(destination, origin)) {
    throwFileError("Cannot copy or move a directory into itself", to.path, EINVAL);
  }
}

std::mutex s_hookMutex;
SafeWriteHook s_safeWriteHook;
DirectorySyncHook s_directorySyncHook;
LandingHook s_landingHook;
std::atomic<bool> s_hasLandingHook{false};

// Flushes the directory `dir` (a path-only descriptor) to the disk; 0 or an error number.
int syncDirectory(int dir) {
  {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    if (s_directorySyncHook) {
      return s_directorySyncHook();
    }
  }
  Fd readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0) {
    return errno;
  }
  return ::fsync(readable.get()) == 0 ? 0 : errno;
}

}  // namespace

bool isAtOrBelow(const std::string& path, const std::string& root) {
  if (root == "/" || path == root) {
    return true;
  }
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

std::string normalizePath(std::string_view path) {
  std::string input(path);
  if (input.empty() || input[0] != '/') {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    input = (ec ? std::string("/") : cwd.string()) + "/" + input;
  }
  std::vector<std::string_view> segments;
  std::string_view rest(input);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") {
      continue;
    }
    if (segment == "..") {
      if (!segments.empty()) {
        segments.pop_back();
      }
      continue;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) {
    return "/";
  }
  std::string result;
  for (std::string_view s : segments) {
    result += '/';
    result += s;
  }
  return result;
}

PathInfo pathInfo(const Place& place) {
  PathInfo info;
  Parent parent;
  if (int rc = tryOpenParent(place, parent); rc < 0) {
    info.leavesTree = rc == -LEAVES_TREE;
    return info;
  }
  constexpr unsigned MASK = STATX_BASIC_STATS | STATX_BTIME;
  struct statx link;
  if (::statx(parent.dir.get(), parent.name.c_str(), AT_SYMLINK_NOFOLLOW, MASK, &link) != 0) {
    return info;
  }
  info.exists = true;
  info.isSymbolicLink = S_ISLNK(link.stx_mode);
  struct statx target = link;
  if (info.isSymbolicLink) {
    // Follow it the way an open would; a dangling link, or one that leads out of its tree, is
    // described as itself.
    int fd = openPlace(place, O_PATH);
    if (fd >= 0) {
      Fd opened(fd);
      if (::statx(fd, "", AT_EMPTY_PATH, MASK, &target) != 0) {
        target = link;
      }
    }
  }
  auto ms = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  info.isDirectory = S_ISDIR(target.stx_mode);
  info.isRegular = S_ISREG(target.stx_mode);
  info.size = target.stx_size;
  info.modificationMs = ms(target.stx_mtime);
  info.creationMs = (target.stx_mask & STATX_BTIME) ? ms(target.stx_btime) : ms(target.stx_ctime);
  return info;
}

std::string canonicalPath(const Place& place) {
  if (int rc = refuseCutPath(place); rc < 0) {
    throwFileError("Cannot resolve", place.path, -rc);
  }
  std::error_code ec;
  fs::path result = fs::weakly_canonical(place.path, ec);
  std::string canonical = ec ? normalizePath(place.path) : normalizePath(result.string());
  if (place.root.empty()) {
    return canonical;
  }
  std::string root = canonicalPath(Place{place.root, {}});
  if (!isAtOrBelow(canonical, root)) {
    throwFileError("Cannot resolve", place.path, LEAVES_TREE);
  }
  // Said under the root as it was given, so that the result stays inside it lexically.
  return canonical.size() == root.size()
             ? place.root
             : normalizePath(place.root + canonical.substr(root == "/" ? 0 : root.size()));
}

void createDirectories(const Place& place) {
  constexpr std::string_view WHAT = "Cannot create directory";
  // Walk up to the nearest level that exists, then make the missing ones top down.
  std::vector<Place> missing;
  for (Place at = place;; at = parentPlace(at)) {
    int fd = openPlace(at, O_PATH | O_DIRECTORY);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (fd != -ENOENT || at.path == "/" || at.path == at.root) {
      throwFileError(WHAT, place.path, fd == -ENOTDIR ? EEXIST : -fd);
    }
    missing.push_back(at);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    Parent parent = openParent(*it, WHAT);
    if (::mkdirat(parent.dir.get(), parent.name.c_str(), 0777) != 0 && errno != EEXIST) {
      throwFileError(WHAT, place.path, errno);
    }
  }
  // What is there now must be a directory: not a file made meanwhile, nor a dangling link.
  if (!missing.empty()) {
    int fd = openPlace(place, O_PATH | O_DIRECTORY);
    if (fd < 0) {
      throwFileError(WHAT, place.path, fd == -ENOTDIR || fd == -ENOENT ? EEXIST : -fd);
    }
    ::close(fd);
  }
}

void deleteFile(const Place& place) {
  constexpr std::string_view WHAT = "Cannot delete file";
  struct stat st;
  Parent parent = openExisting(place, WHAT, st);
  if (S_ISDIR(st.st_mode)) {
    throwFileError(WHAT, place.path, EISDIR);
  }
  if (::unlinkat(parent.dir.get(), parent.name.c_str(), 0) != 0) {
    throwFileError(WHAT, place.path, errno);
  }
}

void deleteDirectory(const Place& place, bool contents) {
  constexpr std::string_view WHAT = "Cannot delete directory";
  struct stat st;
  Parent parent = openExisting(place, WHAT, st);
  if (S_ISLNK(st.st_mode)) {
    if (::unlinkat(parent.dir.get(), parent.name.c_str(), 0) != 0) {
      throwFileError(WHAT, place.path, errno);
    }
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    throwFileError(WHAT, place.path, ENOTDIR);
  }
  if (contents) {
    removeTree(parent.dir.get(), parent.name, place.path, 0);
    return;
  }
  if (::unlinkat(parent.dir.get(), parent.name.c_str(), AT_REMOVEDIR) != 0) {
    throwFileError(WHAT, place.path, errno);
  }
}

std::vector<std::string> listDirectory(const Place& place) {
  constexpr std::string_view WHAT = "Cannot list directory";
  int fd = openPlace(place, O_PATH | O_DIRECTORY);
  if (fd < 0) {
    throwFileError(WHAT, place.path, -fd);
  }
  Fd dir(fd);
  std::vector<std::string> names = entryNames(dir.get(), WHAT, place.path);
  std::sort(names.begin(), names.end());
  const std::string prefix = place.path == "/" ? "" : place.path;
  for (std::string& name : names) {
    name = prefix + "/" + name;
  }
  return names;
}

void copyPath(const Place& from, const Place& to, bool overwrite, const LandingGate& gate) {
  struct stat st;
  Parent source = openExisting(from, "Cannot copy", st);
  Parent destination = openParent(to, "Cannot copy to");
  struct stat existing;
  if (!overwrite && lstatAt(destination, existing)) {
    throwFileError("Cannot copy to existing", to.path, EEXIST);
  }
  refuseCopyIntoItself(from, to, st);
  std::string temp = copyToTemporary(source, from.path, destination.dir.get());
  if (gate && !gate()) {
    removeTreeQuietly(destination.dir.get(), temp);
    throw OperationCancelled();
  }
  land(destination, temp, overwrite, to.path);
}

void movePath(const Place& from, const Place& to, bool overwrite, const LandingGate& gate) {
  struct stat st;
  Parent source = openExisting(from, "Cannot move", st);
  if (from.path == to.path) {
    return;
  }
  Parent destination = openParent(to, "Cannot move to");
  struct stat existing;
  const bool destinationExists = lstatAt(destination, existing);
  if (destinationExists && !overwrite) {
    throwFileError("Cannot move to existing", to.path, EEXIST);
  }
  refuseCopyIntoItself(from, to, st);
  if (gate && !gate()) {
    throw OperationCancelled();
  }
  const int src = source.dir.get();
  const int dst = destination.dir.get();
  int e = 0;
  if (!destinationExists) {
    e = renameNoReplace(src, source.name, dst, destination.name);
  } else if (!S_ISDIR(st.st_mode) && !S_ISDIR(existing.st_mode)) {
    e = ::renameat(src, source.name.c_str(), dst, destination.name.c_str()) == 0 ? 0 : errno;
  } else {
    // Onto a directory, or a directory onto a file: put the source beside the destination
    // under a temporary name, then in its place.
    std::string temp = temporaryNameIn(dst);
    e = ::renameat(src, source.name.c_str(), dst, temp.c_str()) == 0 ? 0 : errno;
    if (e == 0) {
      try {
        replaceWith(dst, temp, destination.name, to.path);
      } catch (...) {
        ::renameat(dst, temp.c_str(), src, source.name.c_str());
        throw;
      }
      return;
    }
  }
  if (e == 0) {
    return;
  }
  if (e != EXDEV) {
    throwFileError(e == EEXIST ? "Cannot move to existing" : "Cannot move", from.path, e);
  }
  // Across file systems: copy beside the destination, put it in place, then drop the source.
  std::string temp = copyToTemporary(source, from.path, dst);
  land(destination, temp, overwrite, to.path);
  try {
    removeTree(src, source.name, from.path, 0);
  } catch (const FileOpError& e) {
    // The copy is in place but the source (or part of it) is still there: not a move.
    throw FileOpError("Cannot move \"" + from.path +
                          "\": the copy is in place, but cannot delete the source: " + e.what(),
                      e.errorNumber(), e.leavesTree());
  }
}

int openRegularFile(const Place& place, int flags) {
  constexpr std::string_view WHAT = "Cannot open";
  // Without blocking: a FIFO would otherwise wait for its other end forever.
  int fd = openPlace(place, flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    throwFileError(WHAT, place.path, fd == -ENXIO ? NOT_REGULAR : -fd);
  }
  Fd file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    throwFileError(WHAT, place.path, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    throwFileError(WHAT, place.path, S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR);
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    throwFileError(WHAT, place.path, errno);
  }
  return file.release();
}

void writeFileSafely(const Place& place, std::string_view bytes) {
  constexpr std::string_view WHAT = "Cannot write";
  Parent parent = openParent(place, WHAT);
  const int dir = parent.dir.get();
  std::string temp;
  Fd out;
  while (out.get() < 0) {
    temp = temporaryNameIn(dir);
    out = Fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666));
    if (out.get() < 0 && errno != EEXIST) {
      throwFileError(WHAT, place.path, errno);
    }
  }
  auto fail = [&](int errorNumber) {
    out = Fd();
    ::unlinkat(dir, temp.c_str(), 0);
    throwFileError(WHAT, place.path, errorNumber);
  };
  struct stat old;
  if (lstatAt(parent, old) && S_ISREG(old.st_mode)) {
    ::fchmod(out.get(), old.st_mode & 07777);  // keep the permissions the file had
  }
  constexpr std::size_t CHUNK = 64 * 1024;
  std::size_t written = 0;
  while (written < bytes.size()) {
    std::size_t n = std::min(CHUNK, bytes.size() - written);
    {
      std::lock_guard<std::mutex> lock(s_hookMutex);
      if (s_safeWriteHook) {
        try {
          n = std::max<std::size_t>(1, std::min(n, s_safeWriteHook(written, n)));
        } catch (...) {
          out = Fd();
          ::unlinkat(dir, temp.c_str(), 0);
          throw;
        }
      }
    }
    ssize_t done = ::write(out.get(), bytes.data() + written, n);
    if (done < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(errno);
    }
    written += static_cast<std::size_t>(done);
  }
  if (::fsync(out.get()) != 0) {
    fail(errno);
  }
  if (::close(out.release()) != 0) {
    fail(errno);
  }
  if (::renameat(dir, temp.c_str(), dir, parent.name.c_str()) != 0) {
    int e = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    throwFileError(WHAT, place.path, e);
  }
  // The rename is durable only once the directory is flushed: a failure there is a failure of
  // the write, though the new content is already in place.
  if (int e = syncDirectory(dir); e != 0) {
    throwFileError("Cannot flush the folder after writing", place.path, e);
  }
}

bool isTemporaryName(std::string_view name) {
  if (!name.starts_with(TEMPORARY_NAME_PREFIX) || name.size() != TEMPORARY_NAME_PREFIX.size() + 16) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(TEMPORARY_NAME_PREFIX.size()),
                     name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void setSafeWriteHookForTesting(SafeWriteHook hook) {
  std::lock_guard<std::mutex> lock(s_hookMutex);
  s_safeWriteHook = std::move(hook);
}

void setLandingHookForTesting(LandingHook hook) {
  std::lock_guard<std::mutex> lock(s_hookMutex);
  s_hasLandingHook = static_cast<bool>(hook);
  s_landingHook = std::move(hook);
}

void runLandingHookForTesting(bool landed) {
  if (!s_hasLandingHook.load()) {
    return;
  }
  LandingHook hook;
  {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    hook = s_landingHook;
  }
  if (hook) {
    hook(landed);
  }
}

void setDirectorySyncHookForTesting(DirectorySyncHook hook) {
  std::lock_guard<std::mutex> lock(s_hookMutex);
  s_directorySyncHook = std::move(hook);
}

}  // namespace dw::rt::internal

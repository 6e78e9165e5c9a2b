#include "dwkit/runtime/files/internal/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

namespace dw::rt::internal {

namespace fs = std::filesystem;

bool FileOpError::isSecurityError() const {
  return m_errorNumber == EACCES || m_errorNumber == EPERM;
}

void throwFileError(std::string_view what, const std::string& path, int errorNumber) {
  throw FileOpError(std::string(what) + " \"" + path + "\": " + std::strerror(errorNumber),
                    errorNumber);
}

namespace {

void check(const std::error_code& ec, std::string_view what, const std::string& path) {
  if (ec) {
    throwFileError(what, path, ec.value());
  }
}

bool existsNoFollow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isRealDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// A name beside `path` that nothing uses yet, for work that is renamed into place.
std::string siblingTempName(const std::string& path, std::string_view tag) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (;;) {
    std::string candidate = parentOf(path) + "/." + nameOf(path) + "." + std::string(tag) + "-" +
                            std::to_string(rd()) + std::to_string(counter++);
    if (!existsNoFollow(candidate)) {
      return candidate;
    }
  }
}

void removeAllQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Copies one tree without following any symbolic link inside it.
void copyTree(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) {
    throwFileError("Cannot copy", from, errno);
  }
  std::error_code ec;
  if (S_ISLNK(st.st_mode)) {
    fs::path target = fs::read_symlink(from, ec);
    check(ec, "Cannot read link", from);
    fs::create_symlink(target, to, ec);
    check(ec, "Cannot create link", to);
  } else if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) {
      throwFileError("Cannot create directory", to, errno);
    }
    for (const std::string& entry : listDirectory(from)) {
      copyTree(entry, to + "/" + nameOf(entry));
    }
  } else if (S_ISREG(st.st_mode)) {
    fs::copy_file(from, to, fs::copy_options::none, ec);
    check(ec, "Cannot copy", from);
  } else {
    throwFileError("Cannot copy special file", from, ENOTSUP);
  }
}

// Copies a tree, or leaves nothing at `to` when the copy fails.
void copyTreeWhole(const std::string& from, const std::string& to) {
  try {
    copyTree(from, to);
  } catch (...) {
    removeAllQuietly(to);
    throw;
  }
}

// Puts the finished `ready` in the place of `target`, which may exist (a file, a link or a
// directory). The old target is deleted only after the new one is in place.
void replaceWith(const std::string& ready, const std::string& target) {
  if (!existsNoFollow(target) || (!isRealDirectory(target) && !isRealDirectory(ready))) {
    if (::rename(ready.c_str(), target.c_str()) != 0) {
      int e = errno;
      removeAllQuietly(ready);
      throwFileError("Cannot replace", target, e);
    }
    return;
  }
  std::string aside = siblingTempName(target, "old");
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    int e = errno;
    removeAllQuietly(ready);
    throwFileError("Cannot replace", target, e);
  }
  if (::rename(ready.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::rename(aside.c_str(), target.c_str());
    removeAllQuietly(ready);
    throwFileError("Cannot replace", target, e);
  }
  removeAllQuietly(aside);
}

void refuseCopyIntoItself(const std::string& from, const std::string& to) {
  if (!isRealDirectory(from)) {
    return;
  }
  std::string source = canonicalPath(from);
  std::string destination = canonicalPath(to);
  if (destination == source || destination.starts_with(source == "/" ? source : source + "/")) {
    throwFileError("Cannot copy or move a directory into itself", to, EINVAL);
  }
}

std::mutex s_hookMutex;
SafeWriteHook s_safeWriteHook;

}  // namespace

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

PathInfo pathInfo(const std::string& path) {
  PathInfo info;
  struct statx link;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &link) != 0) {
    return info;
  }
  info.exists = true;
  info.isSymbolicLink = S_ISLNK(link.stx_mode);
  struct statx target = link;
  if (info.isSymbolicLink &&
      ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &target) != 0) {
    target = link;  // a dangling link: describe the link itself
  }
  auto ms = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  info.isDirectory = S_ISDIR(target.stx_mode);
  info.size = target.stx_size;
  info.modificationMs = ms(target.stx_mtime);
  info.creationMs = (target.stx_mask & STATX_BTIME) ? ms(target.stx_btime) : ms(target.stx_ctime);
  return info;
}

std::string canonicalPath(const std::string& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(path, ec);
  return ec ? normalizePath(path) : normalizePath(result.string());
}

void createDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  check(ec, "Cannot create directory", path);
  if (!fs::is_directory(path, ec)) {
    throwFileError("Cannot create directory", path, EEXIST);
  }
}

void deleteFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    throwFileError("Cannot delete file", path, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    throwFileError("Cannot delete file", path, EISDIR);
  }
  if (::unlink(path.c_str()) != 0) {
    throwFileError("Cannot delete file", path, errno);
  }
}

void deleteDirectory(const std::string& path, bool contents) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    throwFileError("Cannot delete directory", path, errno);
  }
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) {
      throwFileError("Cannot delete directory", path, errno);
    }
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    throwFileError("Cannot delete directory", path, ENOTDIR);
  }
  if (contents) {
    // remove_all works on the entries themselves and never follows a link inside the tree.
    std::error_code ec;
    fs::remove_all(path, ec);
    check(ec, "Cannot delete directory", path);
    return;
  }
  if (::rmdir(path.c_str()) != 0) {
    throwFileError("Cannot delete directory", path, errno);
  }
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> entries;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  check(ec, "Cannot list directory", path);
  std::string prefix = path == "/" ? "" : path;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(prefix + "/" + it->path().filename().string());
  }
  check(ec, "Cannot list directory", path);
  std::sort(entries.begin(), entries.end());
  return entries;
}

void copyPath(const std::string& from, const std::string& to, bool overwrite) {
  if (!existsNoFollow(from)) {
    throwFileError("Cannot copy", from, ENOENT);
  }
  bool destinationExists = existsNoFollow(to);
  if (destinationExists && !overwrite) {
    throwFileError("Cannot copy to existing", to, EEXIST);
  }
  refuseCopyIntoItself(from, to);
  if (!destinationExists) {
    copyTreeWhole(from, to);
    return;
  }
  std::string temp = siblingTempName(to, "copy");
  copyTreeWhole(from, temp);
  replaceWith(temp, to);
}

void movePath(const std::string& from, const std::string& to, bool overwrite) {
  if (!existsNoFollow(from)) {
    throwFileError("Cannot move", from, ENOENT);
  }
  if (from == to) {
    return;
  }
  bool destinationExists = existsNoFollow(to);
  if (destinationExists && !overwrite) {
    throwFileError("Cannot move to existing", to, EEXIST);
  }
  refuseCopyIntoItself(from, to);
  if (!destinationExists || !isRealDirectory(to)) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
      return;
    }
    if (errno != EXDEV && errno != EISDIR && errno != ENOTDIR) {
      throwFileError("Cannot move", from, errno);
    }
  }
  // Across file systems, or onto a directory: build the result beside the destination, put it
  // in place, then drop the source.
  std::string temp = siblingTempName(to, "move");
  if (::rename(from.c_str(), temp.c_str()) != 0) {
    if (errno != EXDEV) {
      throwFileError("Cannot move", from, errno);
    }
    copyTreeWhole(from, temp);
    replaceWith(temp, to);
    removeAllQuietly(from);
    return;
  }
  try {
    replaceWith(temp, to);
  } catch (...) {
    ::rename(temp.c_str(), from.c_str());
    throw;
  }
}

void writeFileSafely(const std::string& path, std::string_view bytes) {
  std::string temp = siblingTempName(path, "tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    throwFileError("Cannot write", path, errno);
  }
  auto fail = [&](int errorNumber) {
    ::close(fd);
    ::unlink(temp.c_str());
    throwFileError("Cannot write", path, errorNumber);
  };
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 07777);  // keep the permissions the file had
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
          ::close(fd);
          ::unlink(temp.c_str());
          throw;
        }
      }
    }
    ssize_t done = ::write(fd, bytes.data() + written, n);
    if (done < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(errno);
    }
    written += static_cast<std::size_t>(done);
  }
  if (::fsync(fd) != 0) {
    fail(errno);
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    throwFileError("Cannot write", path, e);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    throwFileError("Cannot write", path, e);
  }
  // Make the rename itself durable.
  int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void setSafeWriteHookForTesting(SafeWriteHook hook) {
  std::lock_guard<std::mutex> lock(s_hookMutex);
  s_safeWriteHook = std::move(hook);
}

}  // namespace dw::rt::internal

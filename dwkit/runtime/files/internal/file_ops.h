// The file-system work behind File, FileStream and writeFileSafely, on plain paths. Every
// function may run on a worker thread: it touches nothing but the paths it is given.
//
// A `Place` is an absolute path, optionally confined to a root: a path that came from outside
// the process (a sync item, a folder name, a request of the editing core) is resolved under its
// root and never follows a symbolic link (nor "..") out of it; such an attempt fails with a
// FileOpError whose `leavesTree()` is true. Links that stay inside the root are followed as
// usual. The root itself is trusted and opened as any path. A path holding a NUL byte (which
// the system would cut short) is refused: as a way out when confined, else as invalid. Every
// operation works through directory descriptors, so a link swapped in after a check cannot redirect
// it.
//
// Nothing here blocks on a special file: files are opened without blocking and anything that
// is not a regular file (or a directory where one is wanted) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt::internal {

// A failed file operation: an IoError whose text names the operation, the path and the reason,
// with the system's error number kept for the notice kind.
class FileOpError : public IoError {
 public:
  FileOpError(const std::string& message, int errorNumber, bool leavesTree = false)
      : IoError(message), m_errorNumber(errorNumber), m_leavesTree(leavesTree) {}
  int errorNumber() const { return m_errorNumber; }
  // True when the path would have led out of its root.
  bool leavesTree() const { return m_leavesTree; }
  // True when the system refused the operation for lack of permission, or the path would
  // have led out of its root.
  bool isSecurityError() const;

 private:
  int m_errorNumber;
  bool m_leavesTree;
};

// The error number that stands for "this path leads out of its root" in the functions below;
// outside the range of the system's own numbers.
inline constexpr int LEAVES_TREE = 1 << 20;

// Throws FileOpError "<what> "<path>": <reason of errorNumber>"; LEAVES_TREE reads "the path
// leads out of its tree".
[[noreturn]] void throwFileError(std::string_view what, const std::string& path, int errorNumber);

// Thrown by an operation that was cancelled before it changed anything.
class OperationCancelled : public IoError {
 public:
  OperationCancelled() : IoError("The operation was cancelled.") {}
};

// Asked once by copyPath and movePath right before the step that makes the result visible;
// returning false cancels the operation, which then undoes its work and throws
// OperationCancelled. Null: always go on.
using LandingGate = std::function<bool()>;

// An absolute path in normal form and the root it must stay under ("" for none). A confined
// path lies lexically at or below its root.
struct Place {
  std::string path;
  std::string root;
};

// True when `path` is `root` or lies below it, lexically (both in normal form).
bool isAtOrBelow(const std::string& path, const std::string& root);

// Lexical normal form of an absolute path: no ".", "..", empty segments or trailing slash; ".."
// above the top stays at "/". A relative path is taken from the working directory first.
std::string normalizePath(std::string_view path);

// Metadata of a path without following a final symbolic link, and with following it. A
// confined link that leads out of its root is described as itself, as a dangling link is.
struct PathInfo {
  bool exists = false;
  bool isDirectory = false;     // following links
  bool isRegular = false;       // following links
  bool isSymbolicLink = false;  // the path itself is a link
  bool leavesTree = false;      // not there because the way to it leads out of its root
  std::uint64_t size = 0;
  std::int64_t creationMs = 0;  // birth time where the file system keeps it, else change time
  std::int64_t modificationMs = 0;
};
PathInfo pathInfo(const Place& place);

// Resolves links and ".." against the disk; the part that does not exist is kept lexically.
// For a confined place, throws FileOpError (leavesTree) when the result lies outside the root.
std::string canonicalPath(const Place& place);

// Makes the directory and its missing parents; an existing directory is fine.
void createDirectories(const Place& place);
// Deletes a file or a symbolic link (never what it points to). Refuses a directory.
void deleteFile(const Place& place);
// Deletes a directory; with `contents`, everything in it first. A symbolic link inside is
// deleted as a link and never followed; a link given as `place` is deleted as a link.
void deleteDirectory(const Place& place, bool contents);
// The native paths of a directory's entries, sorted by name.
std::vector<std::string> listDirectory(const Place& place);
// Copies a file or a whole tree; symbolic links are copied as links, special files refused.
// The copy is built under a temporary name beside `to` and renamed into place only when it is
// complete. An existing destination is refused unless `overwrite`.
void copyPath(const Place& from, const Place& to, bool overwrite, const LandingGate& gate = {});
// Moves a file or tree (by rename, or by copy and delete across file systems), with the same
// rules. Across file systems a source that cannot be deleted after the copy landed makes the
// move fail (the copy stays: nothing is lost).
void movePath(const Place& from, const Place& to, bool overwrite, const LandingGate& gate = {});

// Opens a regular file for a stream with `flags` (O_RDONLY, O_WRONLY|O_CREAT|O_TRUNC, ...),
// without blocking on a special file; returns the descriptor (blocking, close-on-exec).
// Refuses a directory (EISDIR) and anything else that is not a regular file.
int openRegularFile(const Place& place, int flags);

// Writes `bytes` to a temporary file beside `place`, flushes it to the disk, renames it over
// `place` and flushes the directory. On a failure before the rename the temporary file is
// removed and `place` is untouched; a failure to flush the directory after the rename is
// reported too (the new content is in place but may not survive a crash).
void writeFileSafely(const Place& place, std::string_view bytes);

// The temporary names that copyPath, movePath and writeFileSafely give their work in
// progress: TEMPORARY_NAME_PREFIX followed by 16 lower-case hexadecimal digits, short enough
// beside any name. An interrupted process may leave one behind.
inline constexpr std::string_view TEMPORARY_NAME_PREFIX = ".dwtmp-";
bool isTemporaryName(std::string_view name);

// Test hook of writeFileSafely: when set, it is called before each chunk with the bytes written
// so far and the size of the next chunk; it returns how many of those may be written (at least
// one), or throws to make the write fail at that point.
using SafeWriteHook = std::function<std::size_t(std::size_t written, std::size_t chunk)>;
void setSafeWriteHookForTesting(SafeWriteHook hook);
// Test hook of writeFileSafely's directory flush: when set, its result (an error number, or 0)
// stands in for the flush's outcome.
using DirectorySyncHook = std::function<int()>;
void setDirectorySyncHookForTesting(DirectorySyncHook hook);

// Test hook of the asynchronous file operations: called on the thread that runs the work, right
// before the work asks whether it may land (`landed` false) and right after it was allowed to
// (`landed` true). A test cancels there to hit either side of the race.
using LandingHook = std::function<void(bool landed)>;
void setLandingHookForTesting(LandingHook hook);
void runLandingHookForTesting(bool landed);

}  // namespace dw::rt::internal

// The operating-system work behind File, shared by its synchronous and asynchronous forms and by
// the safe whole-file write. Every function throws FileOpError (an IoError that keeps the
// system's error number) with a text naming the operation, the path and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt::internal {

class FileOpError : public IoError {
 public:
  FileOpError(const std::string& message, int errorNumber)
      : IoError(message), m_errorNumber(errorNumber) {}
  int errorNumber() const { return m_errorNumber; }
  // True when the system refused the operation for lack of permission.
  bool isSecurityError() const;

 private:
  int m_errorNumber;
};

// Throws FileOpError "<what> "<path>": <reason of errorNumber>".
[[noreturn]] void throwFileError(std::string_view what, const std::string& path, int errorNumber);

// Lexical normal form of an absolute path: no ".", "..", empty segments or trailing slash; ".."
// above the top stays at "/". A relative path is taken from the working directory first.
std::string normalizePath(std::string_view path);

// Metadata of a path without following a final symbolic link, and with following it.
struct PathInfo {
  bool exists = false;
  bool isDirectory = false;     // following links
  bool isSymbolicLink = false;  // the path itself is a link
  std::uint64_t size = 0;
  std::int64_t creationMs = 0;  // birth time where the file system keeps it, else change time
  std::int64_t modificationMs = 0;
};
PathInfo pathInfo(const std::string& path);

// Resolves links and ".." against the disk; the part that does not exist is kept lexically.
std::string canonicalPath(const std::string& path);

// Makes the directory and its missing parents; an existing directory is fine.
void createDirectories(const std::string& path);
// Deletes a file or a symbolic link (never what it points to).
void deleteFile(const std::string& path);
// Deletes a directory; with `contents`, everything in it first. A symbolic link inside is
// deleted as a link and never followed; a link given as `path` is deleted as a link.
void deleteDirectory(const std::string& path, bool contents);
// The native paths of a directory's entries, sorted by name.
std::vector<std::string> listDirectory(const std::string& path);
// Copies a file or a whole tree; symbolic links are copied as links. An existing destination
// is refused unless `overwrite`; then it is replaced only once the copy is complete.
void copyPath(const std::string& from, const std::string& to, bool overwrite);
// Moves a file or tree (by rename, or by copy and delete across file systems).
void movePath(const std::string& from, const std::string& to, bool overwrite);

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk and renames it over
// `path`; on any failure the temporary file is removed and `path` is untouched.
void writeFileSafely(const std::string& path, std::string_view bytes);

// Test hook of writeFileSafely: when set, it is called before each chunk with the bytes written
// so far and the size of the next chunk; it returns how many of those may be written (at least
// one), or throws to make the write fail at that point.
using SafeWriteHook = std::function<std::size_t(std::size_t written, std::size_t chunk)>;
void setSafeWriteHookForTesting(SafeWriteHook hook);

}  // namespace dw::rt::internal

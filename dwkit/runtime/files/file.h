// A path on the local disk and the operations on what it names: the platform's file object.
// The sync engine reaches the disk only through File, FileStream and writeFileSafely.
//
// clang-format off
//   auto root = std::make_shared<dw::rt::File>("/data/sync");
//   auto config = root->resolvePath("config");
//   if (!config->exists()) dw::rt::writeFileSafely(*config, "{}");
// clang-format on
//
// A File is a value of the path plus the operations; the path is kept absolute and in lexical
// normal form (no ".", ".." or doubled slashes). Synchronous operations throw IoError with a
// text naming the operation, the path and the system's reason.
//
// A path that comes from outside the process (a sync item, a folder name, a request of the
// editing core) is made with `resolveInside`: the File is then confined to that directory, its
// root. Every operation on it (attributes, create, delete, list, copy, move, streams, the safe
// write) resolves the path on the disk under the root and never follows a symbolic link, nor
// "..", out of it: such an attempt fails with IoError "... the path leads out of its tree"
// (asynchronously a "securityError" notice), as does a confined path holding a NUL byte (the
// system would read it only up to that byte). Links that stay inside are followed as usual.
//
// Special files never block the loop: a FIFO, a device or a socket is refused by the streams
// and by copies ("not a regular file") without waiting for anything.
//
// The asynchronous twins (`...Async`) return at once and report as notices on this object,
// queued on the runtime's loop, never inside the call: "complete" (a listing sends a
// FileListEvent "directoryListing" instead), "ioError" (IoErrorEvent) or "securityError"
// (SecurityErrorEvent, when the system refused for lack of permission or the path leads out of
// its tree). On the libuv loop the work runs on libuv's worker threads; on another loop it runs
// in a queued task. `cancel()` stops every pending operation that has not yet begun to change
// the disk: each of those sends one "cancel" notice and nothing else. One that a worker has
// already begun to land (the final rename of a copy or move, a delete under way) cannot be
// stopped and reports how it ended, as if no cancel had come. A File destroyed with operations
// pending sends nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/loop/life_guard.h"

namespace dw::rt {

class File : public EventSender {
 public:
  // A file object for `path`: absolute, or relative to the working directory. Nothing on disk
  // is touched.
  explicit File(std::string_view path);
  // Drops pending asynchronous operations without notices.
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The absolute native path ("/" for the top of the disk).
  const std::string& nativePath() const { return m_path; }
  // The last segment of the path; the empty text for "/".
  std::string name() const;
  // The text after the last dot of the name; absent when the name has no dot.
  std::optional<std::string> extension() const;
  // The directory that holds this path; null for "/".
  std::shared_ptr<File> parent() const;
  // This path joined with `relative` and normalised lexically; an absolute `relative` stands
  // alone. The result may lie outside this directory (".."): see resolveInside. A confined
  // file's result keeps its root, so one outside that root is refused by every operation.
  std::shared_ptr<File> resolvePath(std::string_view relative) const;
  // Like resolvePath, for a path from outside (a sync item, a folder name): the result is
  // confined to this directory (or to this file's own root when it is confined already).
  // Throws InvalidArgumentError "Path leaves its directory." when the result is not this path
  // or below it, or when `relative` holds a NUL byte (the system would cut the path there).
  std::shared_ptr<File> resolveInside(std::string_view relative) const;
  // The directory this file is confined to; empty for a free path. Files derived from this one
  // keep it: listings and resolvePath always, parent while it lies inside the root.
  const std::string& confinementRoot() const { return m_root; }
  // True when `other` is this path or lies below it (lexically).
  bool contains(const File& other) const;

  // What the path names now, following symbolic links (a dangling link exists, as itself; so
  // does a confined link that leads out of its tree).
  bool exists() const;
  bool isDirectory() const;
  // True when the path itself is a symbolic link.
  bool isSymbolicLink() const;
  // Size in bytes; throws IoError when nothing is there.
  std::uint64_t size() const;
  // Creation (birth) and modification times in milliseconds since 1970-01-01 UTC; throw
  // IoError when nothing is there. Where the file system keeps no birth time, creation is the
  // last status change.
  std::int64_t creationDate() const;
  std::int64_t modificationDate() const;

  // Replaces the path by its canonical form: symbolic links and ".." resolved on the disk for
  // the part that exists. A confined file keeps its path and throws IoError when the form lies
  // outside its root.
  void canonicalize();

  // Makes this directory and any missing parents; an existing directory is fine.
  void createDirectory() const;
  // Deletes the file (a symbolic link is deleted as a link). Refuses a directory.
  void deleteFile() const;
  // Deletes the directory; without `deleteContents` it must be empty. A symbolic link inside
  // the tree is deleted as a link, never followed.
  void deleteDirectory(bool deleteContents = false) const;
  // The entries of the directory, sorted by name; absent when nothing is there or it is not a
  // directory. Throws IoError when the directory cannot be read.
  std::optional<std::vector<std::shared_ptr<File>>> getDirectoryListing() const;
  // Copies the file or tree to `destination` (symbolic links inside are copied as links,
  // special files refused). The copy is built under a short temporary name beside the
  // destination and appears there only when complete. An existing destination is refused
  // unless `overwrite`; it is then replaced only once the copy is complete. Copying a
  // directory into itself is refused.
  void copyTo(const File& destination, bool overwrite = false) const;
  // Moves the file or tree to `destination`, with the same rules; this object keeps its path.
  // Across file systems it is a copy and a delete: when the source cannot be deleted, the move
  // fails and the copy stays.
  void moveTo(const File& destination, bool overwrite = false) const;

  // Asynchronous twins of the operations above (notices as described at the top). They need an
  // installed runtime (its loop) and throw InvalidOperationError without one.
  void createDirectoryAsync();
  void deleteFileAsync();
  void deleteDirectoryAsync(bool deleteContents = false);
  void getDirectoryListingAsync();
  void copyToAsync(const File& destination, bool overwrite = false);
  void moveToAsync(const File& destination, bool overwrite = false);
  // Cancels every pending asynchronous operation of this object that has not begun to land;
  // each sends "cancel" (queued) and nothing else. One already landing goes on and reports its
  // end ("complete" or an error notice).
  void cancel();
  // Number of asynchronous operations started and not yet reported or cancelled.
  std::size_t pendingOperationCount() const { return m_pending.size(); }
  // The identity of the asynchronous operation started last on this object (0 before the
  // first), and, while the notice that ends an operation ("complete", "cancel", an error, a
  // listing) is being sent, the identity of that operation (0 at any other time). Several
  // operations may be pending on one object: a watcher of one of them tells its own notice apart
  // with these.
  std::uint64_t lastOperationId() const { return m_lastOperationId; }
  std::uint64_t noticeOperationId() const { return m_noticeOperationId; }

 private:
  struct Operation;
  void startAsync(std::function<void(Operation&)> work, bool listing);
  void finish(const std::shared_ptr<Operation>& op);
  // Sends `notice` as the notice that ends operation `id`.
  void dispatchOperationNotice(std::uint64_t id, const EventPtr& notice);
  // A file of `path` with this file's root, always or only when `path` lies inside it.
  std::shared_ptr<File> derived(std::string_view path, bool keepRoot) const;

  std::string m_path;
  std::string m_root;
  std::vector<std::shared_ptr<Operation>> m_pending;
  std::uint64_t m_lastOperationId = 0;
  std::uint64_t m_noticeOperationId = 0;
  LifeGuard m_life;  // last: dies first
};

}  // namespace dw::rt

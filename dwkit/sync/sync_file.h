// A handle on one file or directory of the synchronised tree, named by its sync-relative path
// ("/" names the tree itself, the engine's local "files" folder). The editing core reads and
// changes the tree only through handles: each shows the engine's status and activity for its
// path, forwards file operations to the underlying platform file, and reports every local change
// to the engine, which marks the file for upload (or conflict) and asks for a sync job.
//
// clang-format off
//   dw::sync::SyncFilePtr file = dw::sync::SyncFile::create("/projects/cat.psd");
//   file->status();                        // "synchronized", "unsynchronized_upload", ...
//   file->copyFrom(dw::rt::File("/sdcard/cat.psd"), true);   // marks the file as changed
// clang-format on
//
// Handles belong to their users and are shared through `std::shared_ptr`; the engine keeps only
// weak references to them (so a handle nobody holds disappears) and keeps the status and
// activity of every live handle current. Several handles may name one path. A handle can only
// be made while the engine is initialized. Paths come from outside (the library, the core): a
// path that would leave the tree ("..", a doubled leading slash) is refused when the handle is
// made, and the underlying file is confined to the tree: no operation (attributes, read, write,
// delete, copy, move, list, stream) follows a symbolic link out of it. Such an operation fails
// as the platform's file operations fail: IoError "... the path leads out of its tree" when
// synchronous, a "securityError" notice when asynchronous. Links inside the tree that stay
// inside it are followed.
//
// Listeners added to a handle also hear the underlying file's notices ("complete", "ioError",
// ...), sent on again from the handle; a directory listing notice comes as a SyncFileListEvent
// with handles. Loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/loop/date.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/loop/life_guard.h"

namespace dw::sync {

class SyncEngine;
class SyncFile;
using SyncFilePtr = std::shared_ptr<SyncFile>;

class SyncFile : public rt::EventSender, public std::enable_shared_from_this<SyncFile> {
 public:
  using Text = std::optional<std::string>;  // a text that may be null

  // The token that only SyncFile's own factories can make, so that every handle is made
  // registered.
  class ConstructionToken final {
   private:
    ConstructionToken() = default;
    friend class SyncFile;
  };

  // Always makes a new handle for `path` and registers it with the engine. Throws
  // InvalidArgumentError "Path is null.", "Path is empty.", "Path is not rooted in /." or "Path
  // leaves its directory.", and InvalidOperationError "SyncEngine is not initialized.". The path
  // is kept in normal form ("/a//b/../c" becomes "/a/c").
  static SyncFilePtr construct(const Text& path);
  // A live handle of `path` when one exists, else a new one (same checks as `construct`).
  static SyncFilePtr create(const Text& path);
  // `create("/")`: the handle of the tree itself.
  static SyncFilePtr ROOT();

  // For `construct` only (std::make_shared needs it public).
  SyncFile(const ConstructionToken& token, const Text& path);
  ~SyncFile() override;

  // --- properties ---------------------------------------------------------------------------

  // The sync-relative path, beginning with "/".
  const std::string& path() const noexcept { return m_path; }
  // The platform file this handle names inside the engine's "files" folder (shared; the handle
  // keeps it).
  const std::shared_ptr<rt::File>& file() const noexcept { return m_file; }
  // Of the underlying file.
  bool exists() const { return m_file->exists(); }
  bool isDirectory() const { return m_file->isDirectory(); }
  // The underlying file's name; for "/" the name of the "files" folder.
  std::string name() const { return m_file->name(); }
  // The text after the last dot of the name; absent without a dot.
  std::optional<std::string> extension() const { return m_file->extension(); }
  // The name without its last dot-separated piece ("a.b.jpg" gives "a.b", ".hidden" gives "",
  // "plain" stays "plain").
  std::string basename() const;
  // Dates and byte size of the underlying file; throw IoError when nothing is there.
  rt::Date creationDate() const { return rt::Date(m_file->creationDate()); }
  rt::Date modificationDate() const { return rt::Date(m_file->modificationDate()); }
  double size() const { return static_cast<double>(m_file->size()); }
  // `create` of the parent path; null for "/".
  SyncFilePtr parent() const;
  // As the engine last set them (texts of SyncFileStatus and SyncFileActivity).
  const std::string& status() const noexcept { return m_status; }
  const std::string& activity() const noexcept { return m_activity; }

  // --- synchronous operations ---------------------------------------------------------------
  // Each forwards to the platform file and throws its errors unchanged; a change is reported to
  // the engine (marking the file and asking for a job) only after the platform call returned.
  // Reporting can throw IoError "SyncEngine failed to write config.". A null handle or file
  // argument throws InvalidArgumentError "File is null.".

  // Throws IoError "Cannot create ROOT directory." on "/"; creates the directory (reported) when
  // the path is not an existing directory.
  void createDirectory();
  // Throw IoError "Cannot delete ROOT directory." on "/"; otherwise delete and report.
  void deleteDirectory(bool deleteContents = false);
  void deleteFile();
  // Copies the file out of the tree; reports nothing.
  void copyTo(const rt::File& destination, bool overwrite = false);
  // Copies onto `destination`'s file and reports `destination`.
  void copyToSyncFile(const SyncFilePtr& destination, bool overwrite = false);
  // Copies `source` onto this file and reports this handle.
  void copyFrom(const rt::File& source, bool overwrite = false);
  // Moves the file out of the tree and reports this handle.
  void moveTo(const rt::File& destination, bool overwrite = false);
  // Moves onto `destination`'s file; reports this handle, then `destination`.
  void moveToSyncFile(const SyncFilePtr& destination, bool overwrite = false);
  // Moves `source` onto this file and reports this handle.
  void moveFrom(const rt::File& source, bool overwrite = false);

  // --- asynchronous operations --------------------------------------------------------------
  // Each starts the platform's asynchronous twin and returns at once; its notices come queued
  // on the file that performs it (and reach this handle's listeners through the relay). The
  // change is reported when the operation completes, never when it fails or is cancelled.

  // On "/" neither throws: each sends an "ioError" notice with "Cannot delete ROOT directory."
  // on this handle before returning and starts nothing.
  void deleteDirectoryAsync(bool deleteContents = false);
  void deleteFileAsync();
  void copyToAsync(const rt::File& destination, bool overwrite = false);
  void copyToSyncFileAsync(const SyncFilePtr& destination, bool overwrite = false);
  // Runs on `source` (shared; kept until the operation ends); its notices are relayed to this
  // handle after the change was reported.
  void copyFromAsync(const std::shared_ptr<rt::File>& source, bool overwrite = false);
  void moveToAsync(const rt::File& destination, bool overwrite = false);
  void moveToSyncFileAsync(const SyncFilePtr& destination, bool overwrite = false);
  void moveFromAsync(const std::shared_ptr<rt::File>& source, bool overwrite = false);

  // --- other operations ---------------------------------------------------------------------

  // Handles of the directory's entries in the platform's order, leaving out the engine's
  // "_gsdata_" folder at the top of the tree; absent when there is no listing.
  std::optional<std::vector<SyncFilePtr>> getDirectoryListing() const;
  // Starts the platform's asynchronous listing; the result reaches this handle's
  // "directoryListing" listeners as a SyncFileListEvent with the entries as above.
  void getDirectoryListingAsync();
  // `create` of this path joined with `relative` (an absolute `relative` stands alone).
  SyncFilePtr resolvePath(std::string_view relative) const;
  // `create` of this path: as a rule this very handle.
  SyncFilePtr clone() const;
  // Cancels the pending asynchronous operations of the underlying file. One that a worker has
  // already begun either stops before it lands (a "cancel" notice, nothing reported) or, past
  // that point, ends as it would have and its change is reported. A copy or move from a
  // platform file runs on that file and is not affected.
  void cancel() { m_file->cancel(); }
  // Puts the underlying file into canonical form (links resolved). Throws InvalidArgumentError
  // "Path leaves its directory." and keeps the old form when that form lies outside the tree.
  void canonicalize();
  // [SyncFile path="..." status="..." activity="..."]
  std::string toString() const;

  // Registering the first listener of a type also relays the underlying file's notices of that
  // type; removing the last stops the relay. Otherwise as EventSender.
  void addEventListener(const std::string& type, const rt::ListenerHandle& listener,
                        bool useCapture = false, int priority = 0,
                        bool useWeakReference = false) override;
  void removeEventListener(const std::string& type, const rt::ListenerHandle& listener,
                           bool useCapture = false) override;

 private:
  friend class SyncEngine;

  // Observable: store a changed value, log it at DEBUG and announce "propertyChange". Only the
  // engine sets them.
  void setStatus(std::string value);
  void setActivity(std::string value);

  // The normal form of the sync-relative `path` inside the "files" folder `files`, with the
  // constructor's path checks.
  static std::string normalizePath(const Text& path, const rt::File& files);

  void relay(const rt::EventPtr& event);
  std::vector<SyncFilePtr> convertListing(
      const std::vector<std::shared_ptr<rt::File>>& entries) const;
  // On "/": sends the root-delete "ioError" notice and returns true.
  bool refuseRootDeleteAsync();
  // Reports this handle to the engine as changed.
  void report();

  std::string m_path;
  std::shared_ptr<rt::File> m_file;
  std::string m_status;
  std::string m_activity;
  // The relay listener on the underlying file, per type (registered there by weak reference).
  std::map<std::string, rt::ListenerHandle> m_relays;
  rt::LifeGuard m_life;  // last: dies first
};

}  // namespace dw::sync

/*
 * Turns sync-relative paths into handles and carries file operations from them to the platform
 * file and on to the engine. The constructor normalises the path, resolves m_file inside the files
 * folder and reads status and activity from the engine; registration follows once a shared_ptr
 * owns the object. Synchronous changes run on the platform file first and then go through report,
 * while asynchronous ones are started and then handed to SyncFileChangeNotifier with the handles
 * they affect. In the other direction, relay resends m_file's notices from the handle for the
 * types that have listeners here.
 */
#include "dwkit/sync/sync_file.h"

#include <exception>
#include <utility>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_logger.h"
#include "dwkit/sync/sync_file_change_notifier.h"
#include "dwkit/sync/sync_file_list_event.h"

namespace dw::sync {
namespace {

constexpr const char* ROOT_PATH = "/";

// Called before the platform operation starts, so a null destination throws while the disk is
// still untouched.
void requireHandle(const SyncFilePtr& file) {
  if (!file) {
    throw rt::InvalidArgumentError("File is null.");
  }
}

void requirePlatformFile(const std::shared_ptr<rt::File>& file) {
  if (!file) {
    throw rt::InvalidArgumentError("File is null.");
  }
}

// The order matters: null is ruled out before the text is read, and empty before its first
// character is. Callers rely on the result, since they strip the leading slash with substr(1).
void checkPath(const SyncFile::Text& path) {
  if (!path) {
    throw rt::InvalidArgumentError("Path is null.");
  }
  if (path->empty()) {
    throw rt::InvalidArgumentError("Path is empty.");
  }
  if ((*path)[0] != '/') {
    throw rt::InvalidArgumentError("Path is not rooted in /.");
  }
}

}  // namespace

// --- construction -------------------------------------------------------------------------------

std::string SyncFile::normalizePath(const Text& path, const rt::File& files) {
  checkPath(path);
  // The path comes from outside: resolved inside the "files" folder, it may not climb out.
  const std::shared_ptr<rt::File> inside = files.resolveInside(std::string_view(*path).substr(1));
  const std::string& native = inside->nativePath();
  // Cuts the folder's own path off the front, keeping the slash that follows it. With a folder
  // "/data/files" (11 characters), "/data/files/a/c" becomes "/a/c". Equal length means the folder
  // itself, where the cut would leave an empty text, so "/" is returned instead.
  return native.size() == files.nativePath().size() ? std::string(ROOT_PATH)
                                                    : native.substr(files.nativePath().size());
}

SyncFile::SyncFile(const ConstructionToken& /*token*/, const Text& path) {
  // Checked here as well as in normalizePath, so that a bad path is reported before the engine is
  // asked for anything.
  checkPath(path);
  SyncEngine& engine = SyncEngine::instance();
  const std::shared_ptr<rt::File>& files = engine.filesDirectory();
  m_path = normalizePath(path, *files);
  // Confined to the "files" folder: no operation follows a link out of the tree.
  m_file = files->resolveInside(std::string_view(m_path).substr(1));
  // Asked last, when m_path and m_file are already set on the handle passed to the engine.
  m_status = engine.getFileStatus(this);
  m_activity = engine.getFileActivity(this);
}

SyncFile::~SyncFile() = default;

SyncFilePtr SyncFile::construct(const Text& path) {
  auto file = std::make_shared<SyncFile>(ConstructionToken(), path);
  // Registration cannot move into the constructor: it needs a shared_ptr to the handle, and none
  // owns the object until make_shared returns.
  SyncEngine::instance().registerFile(file);
  return file;
}

SyncFilePtr SyncFile::create(const Text& path) {
  return SyncEngine::instance().createFile(path);
}

SyncFilePtr SyncFile::ROOT() {
  return create(std::string(ROOT_PATH));
}

// --- properties ---------------------------------------------------------------------------------

std::string SyncFile::basename() const {
  const std::string full = name();
  const std::size_t dot = full.rfind('.');
  return dot == std::string::npos ? full : full.substr(0, dot);
}

SyncFilePtr SyncFile::parent() const {
  if (m_path == ROOT_PATH) {
    return nullptr;
  }
  const std::size_t slash = m_path.rfind('/');
  // "/a/b" has its last slash at 2 and gives "/a". "/a" has it at 0, where the cut would give an
  // empty path that checkPath refuses, so the root is named outright.
  return create(slash == 0 ? std::string(ROOT_PATH) : m_path.substr(0, slash));
}

void SyncFile::setStatus(std::string value) {
  rt::setObservable(*this, "status", m_status, std::move(value), [&](const std::string& v) {
    // Logged before the assignment, while m_status still holds the old value to show beside the
    // new one.
    SyncEngineLogger::debug("SyncFile", "status", m_status, v, m_path);
    m_status = v;
  });
}

void SyncFile::setActivity(std::string value) {
  rt::setObservable(*this, "activity", m_activity, std::move(value), [&](const std::string& v) {
    SyncEngineLogger::debug("SyncFile", "activity", m_activity, v, m_path);
    m_activity = v;
  });
}

// --- synchronous operations ---------------------------------------------------------------------

void SyncFile::report() {
  // shared_from_this needs a shared_ptr that already owns this handle, so report must not be
  // called from the constructor or destructor.
  SyncEngine::instance().notifyChanged(shared_from_this());
}

void SyncFile::createDirectory() {
  if (m_path == ROOT_PATH) {
    throw rt::IoError("Cannot create ROOT directory.");
  }
  // An existing directory is left alone and not reported, so repeated calls do not mark it as
  // changed. A plain file at this path passes the test and is left to the platform call to deal
  // with.
  if (!m_file->isDirectory()) {
    m_file->createDirectory();
    report();
  }
}

void SyncFile::deleteDirectory(bool deleteContents) {
  if (m_path == ROOT_PATH) {
    throw rt::IoError("Cannot delete ROOT directory.");
  }
  m_file->deleteDirectory(deleteContents);
  report();
}

void SyncFile::deleteFile() {
  if (m_path == ROOT_PATH) {
    throw rt::IoError("Cannot delete ROOT directory.");
  }
  m_file->deleteFile();
  report();
}

void SyncFile::copyTo(const rt::File& destination, bool overwrite) {
  // This handle's file is only read, so it has no change to report.
  m_file->copyTo(destination, overwrite);
}

void SyncFile::copyToSyncFile(const SyncFilePtr& destination, bool overwrite) {
  requireHandle(destination);
  m_file->copyTo(*destination->file(), overwrite);
  destination->report();
}

void SyncFile::copyFrom(const rt::File& source, bool overwrite) {
  source.copyTo(*m_file, overwrite);
  report();
}

void SyncFile::moveTo(const rt::File& destination, bool overwrite) {
  m_file->moveTo(destination, overwrite);
  report();
}

void SyncFile::moveToSyncFile(const SyncFilePtr& destination, bool overwrite) {
  requireHandle(destination);
  m_file->moveTo(*destination->file(), overwrite);
  // Both ends change: the file leaves this path and appears at the destination's.
  report();
  destination->report();
}

void SyncFile::moveFrom(const rt::File& source, bool overwrite) {
  source.moveTo(*m_file, overwrite);
  report();
}

// --- asynchronous operations --------------------------------------------------------------------
// Notices never come inside the call that starts an operation, so the change notifier made right
// after the start hears every notice of it.

bool SyncFile::refuseRootDeleteAsync() {
  if (m_path != ROOT_PATH) {
    return false;
  }
  // Sent from the handle directly rather than through m_file, because no platform operation runs
  // that could produce a notice to relay.
  dispatchEvent(std::make_shared<rt::IoErrorEvent>(rt::IoErrorEvent::IO_ERROR, false, false,
                                                   "Cannot delete ROOT directory."));
  return true;
}

void SyncFile::deleteDirectoryAsync(bool deleteContents) {
  if (refuseRootDeleteAsync()) {
    return;
  }
  m_file->deleteDirectoryAsync(deleteContents);
  SyncFileChangeNotifier::watch(m_file, std::vector<SyncFilePtr>{shared_from_this()});
}

void SyncFile::deleteFileAsync() {
  if (refuseRootDeleteAsync()) {
    return;
  }
  m_file->deleteFileAsync();
  SyncFileChangeNotifier::watch(m_file, std::vector<SyncFilePtr>{shared_from_this()});
}

void SyncFile::copyToAsync(const rt::File& destination, bool overwrite) {
  m_file->copyToAsync(destination, overwrite);
}

void SyncFile::copyToSyncFileAsync(const SyncFilePtr& destination, bool overwrite) {
  requireHandle(destination);
  m_file->copyToAsync(*destination->file(), overwrite);
  // m_file performs the copy and is therefore the file watched, but the handle to report is the
  // destination, whose content changes.
  SyncFileChangeNotifier::watch(m_file, std::vector<SyncFilePtr>{destination});
}

void SyncFile::copyFromAsync(const std::shared_ptr<rt::File>& source, bool overwrite) {
  requirePlatformFile(source);
  source->copyToAsync(*m_file, overwrite);
  // The operation's notices arise on the source, while this handle's relays listen only to m_file.
  // The third argument names the handle that is to receive them.
  SyncFileChangeNotifier::watch(source, std::vector<SyncFilePtr>{shared_from_this()},
                                shared_from_this());
}

void SyncFile::moveToAsync(const rt::File& destination, bool overwrite) {
  m_file->moveToAsync(destination, overwrite);
  SyncFileChangeNotifier::watch(m_file, std::vector<SyncFilePtr>{shared_from_this()});
}

void SyncFile::moveToSyncFileAsync(const SyncFilePtr& destination, bool overwrite) {
  requireHandle(destination);
  m_file->moveToAsync(*destination->file(), overwrite);
  SyncFileChangeNotifier::watch(m_file, std::vector<SyncFilePtr>{shared_from_this(), destination});
}

void SyncFile::moveFromAsync(const std::shared_ptr<rt::File>& source, bool overwrite) {
  requirePlatformFile(source);
  source->moveToAsync(*m_file, overwrite);
  SyncFileChangeNotifier::watch(source, std::vector<SyncFilePtr>{shared_from_this()},
                                shared_from_this());
}

// --- listing ------------------------------------------------------------------------------------

std::vector<SyncFilePtr> SyncFile::convertListing(
    const std::vector<std::shared_ptr<rt::File>>& entries) const {
  SyncEngine& engine = SyncEngine::instance();
  const rt::File& files = *engine.filesDirectory();
  const std::string& gsData = engine.gsDataDirectory()->nativePath();
  std::vector<SyncFilePtr> result;
  result.reserve(entries.size());
  for (const std::shared_ptr<rt::File>& entry : entries) {
    // The null test comes first because the others read the entry. The engine's data folder is
    // matched by its exact path. The files folder itself is left out because cutting its prefix
    // would give an empty path, which create refuses.
    if (!entry || entry->nativePath() == gsData || !files.contains(*entry) ||
        entry->nativePath() == files.nativePath()) {
      continue;
    }
    // With a files folder "/data/files", the entry "/data/files/a.txt" becomes "/a.txt".
    result.push_back(create(entry->nativePath().substr(files.nativePath().size())));
  }
  return result;
}

std::optional<std::vector<SyncFilePtr>> SyncFile::getDirectoryListing() const {
  std::optional<std::vector<std::shared_ptr<rt::File>>> entries = m_file->getDirectoryListing();
  // Keeps "no listing" apart from an empty directory, which gives an empty vector.
  if (!entries) {
    return std::nullopt;
  }
  return convertListing(*entries);
}

void SyncFile::getDirectoryListingAsync() {
  // The result comes back through relay, so it is heard only if a "directoryListing" listener was
  // added to this handle.
  m_file->getDirectoryListingAsync();
}

// --- other operations ---------------------------------------------------------------------------

SyncFilePtr SyncFile::resolvePath(std::string_view relative) const {
  if (!relative.empty() && relative[0] == '/') {
    return create(std::string(relative));
  }
  std::string joined = m_path;
  // back() is valid because m_path is never empty. The test keeps the root from giving a doubled
  // slash: "/" with "a" gives "/a", and "/a" with "b" gives "/a/b".
  if (joined.back() != '/') {
    joined += '/';
  }
  joined += relative;
  return create(joined);
}

SyncFilePtr SyncFile::clone() const {
  return create(m_path);
}

void SyncFile::canonicalize() {
  // Works on a separate File, so a refusal below leaves m_file as it was.
  rt::File canonical(m_file->nativePath());
  canonical.canonicalize();
  rt::File files(SyncEngine::instance().filesDirectory()->nativePath());
  // The folder must be canonical too. If it is reached through a link, say "/link/files" for
  // "/real/files", the resolved "/real/files/a" would not appear to lie inside the unresolved
  // form.
  files.canonicalize();
  // A link inside the tree may point anywhere: the handle never follows it out of the tree.
  if (!files.contains(canonical)) {
    throw rt::InvalidArgumentError("Path leaves its directory.");
  }
  // Only the platform file changes form; m_path keeps naming the handle as before.
  m_file->canonicalize();
}

std::string SyncFile::toString() const {
  return rt::substitutePlaceholders(R"([SyncFile path="{0}" status="{1}" activity="{2}"])", m_path,
                                    m_status, m_activity);
}

// --- relaying the underlying file's notices -----------------------------------------------------

void SyncFile::addEventListener(const std::string& type, const rt::ListenerHandle& listener,
                                bool useCapture, int priority, bool useWeakReference) {
  // Tested before the listener is registered below, so hasEventListener still tells whether it is
  // the first of its type. The map test keeps one relay per type; a second would send each notice
  // twice. A null listener sets up no relay.
  if (listener && !hasEventListener(type) && !m_relays.contains(type)) {
    // The underlying file may outlive this handle (its notifiers hold it).
    rt::ListenerHandle relayListener =
        rt::makeListener(m_life.bind([this](const rt::EventPtr& event) { relay(event); }));
    // The file holds the relay listener weakly, so this entry is what keeps it alive; without it
    // the relay would fall silent.
    m_relays.emplace(type, relayListener);
    m_file->addEventListener(type, relayListener, false, 0, true);
  }
  EventSender::addEventListener(type, listener, useCapture, priority, useWeakReference);
}

void SyncFile::removeEventListener(const std::string& type, const rt::ListenerHandle& listener,
                                   bool useCapture) {
  // Removed first, so that the test below sees what remains. With two "complete" listeners, the
  // first removal keeps the relay and the second ends it.
  EventSender::removeEventListener(type, listener, useCapture);
  if (!hasEventListener(type)) {
    auto it = m_relays.find(type);
    if (it != m_relays.end()) {
      // Needs the same listener object that was registered, so it runs before the entry is erased.
      m_file->removeEventListener(type, it->second);
      m_relays.erase(it);
    }
  }
}

void SyncFile::relay(const rt::EventPtr& event) {
  rt::EventPtr copy;
  if (auto listing = std::dynamic_pointer_cast<rt::FileListEvent>(event)) {
    std::vector<SyncFilePtr> entries;
    try {
      // If the conversion throws, entries stays empty and listeners still get their listing
      // notice.
      entries = convertListing(listing->files());
    } catch (const std::exception&) {
      // The engine went away while the listing ran: the notice goes on without entries.
      SyncEngineLogger::error(std::current_exception());
    }
    copy = std::make_shared<SyncFileListEvent>(event->type(), event->bubbles(), event->cancelable(),
                                               std::move(entries));
  } else {
    copy = event->clone();
  }
  dispatchEvent(copy);
  // The handle's listeners see only the copy, so a prevented default is carried back to the
  // original event, where the file's side can see it.
  if (copy->isDefaultPrevented()) {
    event->preventDefault();
  }
}

}  // namespace dw::sync

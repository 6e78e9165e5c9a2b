#include "dwkit/runtime/files/file.h"

#include <atomic>
#include <utility>
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/files/internal/file_ops.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::rt {

namespace {

internal::Place placeOf(const std::string& path, const std::string& root) {
  return internal::Place{path, root};
}

internal::PathInfo existingInfo(const internal::Place& place) {
  internal::PathInfo info = internal::pathInfo(place);
  if (!info.exists) {
    internal::throwFileError("Cannot read attributes of", place.path,
                             info.leavesTree ? internal::LEAVES_TREE : ENOENT);
  }
  return info;
}

}  // namespace

File::File(std::string_view path) : m_path(internal::normalizePath(path)) {}

// One asynchronous operation. The work touches only the paths it captured, never the File, so
// it may run on a worker thread; the result is delivered on the loop thread.
//
// A cancel and the work's landing race for the phase: the work asks `mayLand` right before its
// first visible change, the loop asks `tryCancel`; exactly one of them wins.
struct File::Operation {
  enum Phase : int { WAITING, LANDING, CANCELLED };

  std::function<void(Operation&)> work;
  bool listing = false;
  std::atomic<int> phase{WAITING};
  std::exception_ptr failure;  // set by the work
  std::vector<std::string> entries;
  LifeToken owner;       // expires with the File
  File* file = nullptr;  // valid while `owner` is alive
  WorkId job = 0;        // its work on the loop
  std::uint64_t id = 0;  // see File::lastOperationId

  bool cancelled() const { return phase.load() == CANCELLED; }
  // Worker side: true when the work may change the disk now (a cancel can no longer stop it).
  bool mayLand() {
    internal::runLandingHookForTesting(false);
    int expected = WAITING;
    if (!phase.compare_exchange_strong(expected, LANDING) && expected != LANDING) {
      return false;
    }
    internal::runLandingHookForTesting(true);
    return true;
  }
  // Loop side: true when the operation is stopped before it changed anything.
  bool tryCancel() {
    int expected = WAITING;
    return phase.compare_exchange_strong(expected, CANCELLED) || expected == CANCELLED;
  }
  // A gate for the copy and move steps.
  internal::LandingGate gate() {
    return [this] { return mayLand(); };
  }
  // For work that changes the disk from its first step.
  void landOrStop() {
    if (!mayLand()) {
      throw internal::OperationCancelled();
    }
  }

  void run() {
    if (cancelled()) {
      return;
    }
    try {
      work(*this);
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

File::~File() {
  for (const auto& op : m_pending) {
    op->tryCancel();  // work not yet begun is skipped; what lands, lands unreported
  }
}

std::shared_ptr<File> File::derived(std::string_view path, bool keepRoot) const {
  auto file = std::make_shared<File>(path);
  if (!m_root.empty() && (keepRoot || internal::isAtOrBelow(file->m_path, m_root))) {
    file->m_root = m_root;
  }
  return file;
}

std::string File::name() const {
  return m_path.substr(m_path.rfind('/') + 1);
}

std::optional<std::string> File::extension() const {
  std::string n = name();
  std::size_t dot = n.rfind('.');
  if (dot == std::string::npos) {
    return std::nullopt;
  }
  return n.substr(dot + 1);
}

std::shared_ptr<File> File::parent() const {
  if (m_path == "/") {
    return nullptr;
  }
  std::size_t slash = m_path.rfind('/');
  // Above the root lies only the root's own location, which is not from outside.
  return derived(slash == 0 ? std::string("/") : m_path.substr(0, slash), false);
}

std::shared_ptr<File> File::resolvePath(std::string_view relative) const {
  // `relative` may come from outside: the result stays confined, wherever it lies.
  if (!relative.empty() && relative[0] == '/') {
    return derived(relative, true);
  }
  return derived(m_path + "/" + std::string(relative), true);
}

std::shared_ptr<File> File::resolveInside(std::string_view relative) const {
  // The system cuts a path at a NUL byte, so what follows one is not what the disk sees: a
  // name "..\0" is lexically inside but names the parent there.
  if (relative.find('\0') != std::string_view::npos) {
    throw InvalidArgumentError("Path leaves its directory.");
  }
  std::shared_ptr<File> result = std::make_shared<File>(m_path + "/" + std::string(relative));
  if (!contains(*result)) {
    throw InvalidArgumentError("Path leaves its directory.");
  }
  result->m_root = m_root.empty() ? m_path : m_root;
  return result;
}

bool File::contains(const File& other) const {
  return internal::isAtOrBelow(other.m_path, m_path);
}

bool File::exists() const {
  return internal::pathInfo(placeOf(m_path, m_root)).exists;
}

bool File::isDirectory() const {
  return internal::pathInfo(placeOf(m_path, m_root)).isDirectory;
}

bool File::isSymbolicLink() const {
  return internal::pathInfo(placeOf(m_path, m_root)).isSymbolicLink;
}

std::uint64_t File::size() const {
  return existingInfo(placeOf(m_path, m_root)).size;
}

std::int64_t File::creationDate() const {
  return existingInfo(placeOf(m_path, m_root)).creationMs;
}

std::int64_t File::modificationDate() const {
  return existingInfo(placeOf(m_path, m_root)).modificationMs;
}

void File::canonicalize() {
  m_path = internal::canonicalPath(placeOf(m_path, m_root));
}

void File::createDirectory() const {
  internal::createDirectories(placeOf(m_path, m_root));
}

void File::deleteFile() const {
  internal::deleteFile(placeOf(m_path, m_root));
}

void File::deleteDirectory(bool deleteContents) const {
  internal::deleteDirectory(placeOf(m_path, m_root), deleteContents);
}

std::optional<std::vector<std::shared_ptr<File>>> File::getDirectoryListing() const {
  if (!isDirectory()) {
    return std::nullopt;
  }
  std::vector<std::shared_ptr<File>> result;
  for (const std::string& entry : internal::listDirectory(placeOf(m_path, m_root))) {
    result.push_back(derived(entry, true));
  }
  return result;
}

void File::copyTo(const File& destination, bool overwrite) const {
  internal::copyPath(placeOf(m_path, m_root), placeOf(destination.m_path, destination.m_root),
                     overwrite);
}

void File::moveTo(const File& destination, bool overwrite) const {
  internal::movePath(placeOf(m_path, m_root), placeOf(destination.m_path, destination.m_root),
                     overwrite);
}

}  // namespace dw::rt

namespace dw::rt {

void File::startAsync(std::function<void(Operation&)> work, bool listing) {
  Loop& loop = Runtime::current().loop();
  auto op = std::make_shared<Operation>();
  op->work = std::move(work);
  op->listing = listing;
  op->owner = m_life.token();
  op->file = this;
  op->id = ++m_lastOperationId;
  m_pending.push_back(op);
  // The work runs on a worker thread in production; both functions keep the operation alive.
  op->job = loop.queueWork([op] { op->run(); },
                           [op] {
                             if (!op->cancelled() && op->owner.alive()) {
                               op->file->finish(op);
                             }
                           });
}

void File::finish(const std::shared_ptr<Operation>& op) {
  std::erase(m_pending, op);
  EventPtr notice;
  if (op->failure) {
    try {
      std::rethrow_exception(op->failure);
    } catch (const internal::FileOpError& e) {
      if (e.isSecurityError()) {
        notice = std::make_shared<SecurityErrorEvent>(SecurityErrorEvent::SECURITY_ERROR, false,
                                                      false, e.what());
      } else {
        notice = std::make_shared<IoErrorEvent>(IoErrorEvent::IO_ERROR, false, false, e.what());
      }
    } catch (const std::exception& e) {
      notice = std::make_shared<IoErrorEvent>(IoErrorEvent::IO_ERROR, false, false, e.what());
    }
  } else if (op->listing) {
    std::vector<std::shared_ptr<File>> files;
    for (const std::string& entry : op->entries) {
      files.push_back(derived(entry, true));
    }
    notice = std::make_shared<FileListEvent>(FileListEvent::DIRECTORY_LISTING, false, false,
                                             std::move(files));
  } else {
    notice = std::make_shared<EventBase>(IoEventType::COMPLETE);
  }
  dispatchOperationNotice(op->id, notice);
}

void File::dispatchOperationNotice(std::uint64_t id, const EventPtr& notice) {
  const std::uint64_t outer = std::exchange(m_noticeOperationId, id);
  LifeToken life = m_life.token();
  dispatchEvent(notice);  // a listener may destroy this file
  if (life.alive()) {
    m_noticeOperationId = outer;
  }
}

void File::cancel() {
  Loop& loop = Runtime::current().loop();
  std::vector<std::shared_ptr<Operation>> landing;
  for (const auto& op : std::exchange(m_pending, {})) {
    if (!op->tryCancel()) {
      // A worker has begun to change the disk: it goes on and reports how it ended.
      landing.push_back(op);
      continue;
    }
    // Not yet picked up by a worker: it never runs. One already running stops at its gate.
    loop.cancelWork(op->job);
    loop.post(m_life.bind([this, id = op->id] {
      dispatchOperationNotice(id, std::make_shared<EventBase>(IoEventType::CANCEL));
    }));
  }
  m_pending = std::move(landing);
}

void File::createDirectoryAsync() {
  startAsync(
      [place = placeOf(m_path, m_root)](Operation& op) {
        op.landOrStop();
        internal::createDirectories(place);
      },
      false);
}

void File::deleteFileAsync() {
  startAsync(
      [place = placeOf(m_path, m_root)](Operation& op) {
        op.landOrStop();
        internal::deleteFile(place);
      },
      false);
}

void File::deleteDirectoryAsync(bool deleteContents) {
  startAsync(
      [place = placeOf(m_path, m_root), deleteContents](Operation& op) {
        op.landOrStop();
        internal::deleteDirectory(place, deleteContents);
      },
      false);
}

void File::getDirectoryListingAsync() {
  startAsync(
      [place = placeOf(m_path, m_root)](Operation& op) {
        if (!internal::pathInfo(place).isDirectory) {
          internal::throwFileError("Cannot list directory", place.path, ENOTDIR);
        }
        op.entries = internal::listDirectory(place);
      },
      true);
}

void File::copyToAsync(const File& destination, bool overwrite) {
  startAsync(
      [from = placeOf(m_path, m_root), to = placeOf(destination.m_path, destination.m_root),
       overwrite](Operation& op) { internal::copyPath(from, to, overwrite, op.gate()); },
      false);
}

void File::moveToAsync(const File& destination, bool overwrite) {
  startAsync(
      [from = placeOf(m_path, m_root), to = placeOf(destination.m_path, destination.m_root),
       overwrite](Operation& op) { internal::movePath(from, to, overwrite, op.gate()); },
      false);
}

}  // namespace dw::rt

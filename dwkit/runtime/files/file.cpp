#include "dwkit/runtime/files/file.h"

#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/files/internal/file_ops.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::rt {

namespace {

internal::PathInfo existingInfo(const std::string& path) {
  internal::PathInfo info = internal::pathInfo(path);
  if (!info.exists) {
    internal::throwFileError("Cannot read attributes of", path, ENOENT);
  }
  return info;
}

}  // namespace

File::File(std::string_view path) : m_path(internal::normalizePath(path)) {}

// One asynchronous operation. The work touches only the paths it captured, never the File, so
// it may run on a worker thread; the result is delivered on the loop thread.
struct File::Operation {
  std::function<void(Operation&)> work;
  bool listing = false;
  bool cancelled = false;      // loop thread only
  std::exception_ptr failure;  // set by the work
  std::vector<std::string> entries;
  std::weak_ptr<bool> owner;  // expires with the File
  File* file = nullptr;       // valid while `owner` has not expired
  WorkId job = 0;             // its work on the loop

  void run() {
    try {
      work(*this);
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

File::~File() {
  *m_alive = false;
  for (const auto& op : m_pending) {
    op->cancelled = true;
  }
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
  return std::make_shared<File>(slash == 0 ? std::string("/") : m_path.substr(0, slash));
}

std::shared_ptr<File> File::resolvePath(std::string_view relative) const {
  if (!relative.empty() && relative[0] == '/') {
    return std::make_shared<File>(relative);
  }
  return std::make_shared<File>(m_path + "/" + std::string(relative));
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
  return result;
}

bool File::contains(const File& other) const {
  const std::string& p = other.m_path;
  if (m_path == "/" || p == m_path) {
    return true;
  }
  return p.size() > m_path.size() && p.starts_with(m_path) && p[m_path.size()] == '/';
}

bool File::exists() const {
  return internal::pathInfo(m_path).exists;
}

bool File::isDirectory() const {
  return internal::pathInfo(m_path).isDirectory;
}

bool File::isSymbolicLink() const {
  return internal::pathInfo(m_path).isSymbolicLink;
}

std::uint64_t File::size() const {
  return existingInfo(m_path).size;
}

std::int64_t File::creationDate() const {
  return existingInfo(m_path).creationMs;
}

std::int64_t File::modificationDate() const {
  return existingInfo(m_path).modificationMs;
}

void File::canonicalize() {
  m_path = internal::canonicalPath(m_path);
}

void File::createDirectory() const {
  internal::createDirectories(m_path);
}

void File::deleteFile() const {
  internal::deleteFile(m_path);
}

void File::deleteDirectory(bool deleteContents) const {
  internal::deleteDirectory(m_path, deleteContents);
}

std::optional<std::vector<std::shared_ptr<File>>> File::getDirectoryListing() const {
  if (!isDirectory()) {
    return std::nullopt;
  }
  std::vector<std::shared_ptr<File>> result;
  for (const std::string& entry : internal::listDirectory(m_path)) {
    result.push_back(std::make_shared<File>(entry));
  }
  return result;
}

void File::copyTo(const File& destination, bool overwrite) const {
  internal::copyPath(m_path, destination.m_path, overwrite);
}

void File::moveTo(const File& destination, bool overwrite) const {
  internal::movePath(m_path, destination.m_path, overwrite);
}

}  // namespace dw::rt

namespace dw::rt {

void File::startAsync(std::function<void(Operation&)> work, bool listing) {
  Loop& loop = Runtime::current().loop();
  auto op = std::make_shared<Operation>();
  op->work = std::move(work);
  op->listing = listing;
  op->owner = m_alive;
  op->file = this;
  m_pending.push_back(op);
  // The work runs on a worker thread in production; both functions keep the operation alive.
  op->job = loop.queueWork([op] { op->run(); },
                           [op] {
                             if (!op->cancelled && !op->owner.expired()) {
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
      files.push_back(std::make_shared<File>(entry));
    }
    notice = std::make_shared<FileListEvent>(FileListEvent::DIRECTORY_LISTING, false, false,
                                             std::move(files));
  } else {
    notice = std::make_shared<EventBase>(IoEventType::COMPLETE);
  }
  dispatchEvent(notice);
}

void File::cancel() {
  std::vector<std::shared_ptr<Operation>> cancelled = std::move(m_pending);
  m_pending.clear();
  Loop& loop = Runtime::current().loop();
  for (const auto& op : cancelled) {
    op->cancelled = true;
    // Not yet picked up by a worker: it never runs. One already running ends unreported.
    loop.cancelWork(op->job);
    std::weak_ptr<bool> alive = m_alive;
    loop.post([this, alive] {
      if (!alive.expired()) {
        dispatchEvent(std::make_shared<EventBase>(IoEventType::CANCEL));
      }
    });
  }
}

void File::createDirectoryAsync() {
  startAsync([path = m_path](Operation&) { internal::createDirectories(path); }, false);
}

void File::deleteFileAsync() {
  startAsync([path = m_path](Operation&) { internal::deleteFile(path); }, false);
}

void File::deleteDirectoryAsync(bool deleteContents) {
  startAsync([path = m_path,
              deleteContents](Operation&) { internal::deleteDirectory(path, deleteContents); },
             false);
}

void File::getDirectoryListingAsync() {
  startAsync(
      [path = m_path](Operation& op) {
        if (!internal::pathInfo(path).isDirectory) {
          internal::throwFileError("Cannot list directory", path, ENOTDIR);
        }
        op.entries = internal::listDirectory(path);
      },
      true);
}

void File::copyToAsync(const File& destination, bool overwrite) {
  startAsync([from = m_path, to = destination.m_path,
              overwrite](Operation&) { internal::copyPath(from, to, overwrite); },
             false);
}

void File::moveToAsync(const File& destination, bool overwrite) {
  startAsync([from = m_path, to = destination.m_path,
              overwrite](Operation&) { internal::movePath(from, to, overwrite); },
             false);
}

}  // namespace dw::rt

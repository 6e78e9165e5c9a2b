#include "dwkit/sync/sync_engine.h"

#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/sync/internal/logged_call.h"
#include "dwkit/sync/internal/sync_root.h"
#include "dwkit/sync/sync_file_activity.h"
#include "dwkit/sync/sync_file_event.h"
#include "dwkit/sync/sync_file_status.h"

namespace dw::sync {

// --- per-file bookkeeping -------------------------------------------------------------------

namespace {

void requireFileArgument(const void* file) {
  if (file == nullptr) {
    throw rt::InvalidOperationError("File is null.");
  }
}

void requirePathArgument(std::string_view path) {
  if (path.empty()) {
    throw rt::InvalidOperationError("Path is null.");
  }
}

// The parent of a sync-relative path; empty for "/".
std::string parentPath(const std::string& path) {
  if (path == "/" || path.empty()) {
    return {};
  }
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

}  // namespace

SyncFilePtr SyncEngine::createFile(const SyncFile::Text& path) {
  requireInitialized();
  const std::string normal = SyncFile::normalizePath(path, *filesDirectory());
  if (SyncFilePtr live = m_fileRegistry.first(normal)) {
    return live;
  }
  return SyncFile::construct(normal);
}

void SyncEngine::registerFile(const SyncFilePtr& file) {
  requireFileArgument(file.get());
  requireInitialized();
  m_fileRegistry.add(file->path(), file);
}

internal::FileStatusStore& SyncEngine::fileStatusStore() {
  return m_root->fileStatus();
}

std::string SyncEngine::getFileStatus(const SyncFile* file) {
  requireFileArgument(file);
  return getFileStatusUsingPath(file->path());
}

std::string SyncEngine::getFileStatusUsingPath(std::string_view path) {
  requirePathArgument(path);
  requireInitialized();
  // The first ask puts the empty store into the configuration; the next write carries it.
  const rt::Value* entry = fileStatusStore().find(path);
  // The configuration file is outside input: an entry that is no text reads as no entry.
  if (entry == nullptr || !entry->isString()) {
    return std::string(SyncFileStatus::SYNCHRONIZED);
  }
  return entry->asString();
}

void SyncEngine::setFileStatus(const SyncFilePtr& file, std::string_view status, bool write) {
  requireFileArgument(file.get());
  setFileStatusUsingPath(file->path(), status, write);
}

void SyncEngine::setFileStatusUsingPath(std::string_view path, std::string_view status,
                                        bool write) {
  requirePathArgument(path);
  if (status.empty()) {
    throw rt::InvalidOperationError("Status is null.");
  }
  requireInitialized();
  if (getFileStatusUsingPath(path) == status) {
    return;
  }
  internal::FileStatusStore& store = fileStatusStore();
  if (status == SyncFileStatus::SYNCHRONIZED) {
    store.erase(path);
  } else {
    store.set(path, rt::Value(status));
  }
  if (write) {
    m_root->writeConfig();
  }
  const ListenerCall calling(*this);
  for (const SyncFilePtr& live : liveFiles(std::string(path))) {
    internal::loggedCall([&] { live->setStatus(std::string(status)); });
  }
}

std::string SyncEngine::getFileActivity(const SyncFile* file) {
  requireFileArgument(file);
  requireInitialized();
  auto it = m_fileActivity.find(file->path());
  return it == m_fileActivity.end() ? std::string(SyncFileActivity::NONE) : it->second;
}

void SyncEngine::setFileActivity(const SyncFilePtr& file, std::string_view activity) {
  requireFileArgument(file.get());
  if (activity.empty()) {
    throw rt::InvalidOperationError("Activity is null.");
  }
  requireInitialized();
  if (getFileActivity(file.get()) == activity) {
    return;
  }
  if (activity == SyncFileActivity::NONE) {
    m_fileActivity.erase(file->path());
  } else {
    m_fileActivity.insert_or_assign(file->path(), std::string(activity));
  }
  const ListenerCall calling(*this);
  for (const SyncFilePtr& live : liveFiles(file->path())) {
    internal::loggedCall([&] { live->setActivity(std::string(activity)); });
  }
}

void SyncEngine::notifyChanged(const SyncFilePtr& file) {
  requireFileArgument(file.get());
  const std::string status = getFileStatus(file.get());
  if (status == SyncFileStatus::SYNCHRONIZED) {
    setFileStatus(file, SyncFileStatus::UNSYNCHRONIZED_UPLOAD);
  } else if (status == SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD) {
    setFileStatus(file, SyncFileStatus::UNSYNCHRONIZED_CONFLICT);
  }
  setNeedsSynchronizing(true);
}

void SyncEngine::directoryResetFileStatus(const SyncFilePtr& directory) {
  requireInitialized();
  if (!directory) {
    return;
  }
  const std::optional<std::vector<SyncFilePtr>> entries = directory->getDirectoryListing();
  if (!entries) {
    return;
  }
  for (const SyncFilePtr& entry : *entries) {
    if (entry->isDirectory()) {
      // A link to a directory may lead back up the tree or out of it: it is not walked.
      if (!entry->file()->isSymbolicLink()) {
        directoryResetFileStatus(entry);
      }
    } else {
      setFileStatus(entry, SyncFileStatus::UNSYNCHRONIZED_UPLOAD, false);
    }
  }
}

void SyncEngine::dispatchFileEvent(const std::shared_ptr<SyncFileEvent>& event) {
  requireInitialized();
  if (!event) {
    return;
  }
  const ListenerCall calling(*this);
  const std::string& path = event->file()->path();
  for (const std::string& key : {path, parentPath(path)}) {
    if (key.empty()) {
      continue;
    }
    for (const SyncFilePtr& live : liveFiles(key)) {
      rt::EventPtr copy = event->clone();
      internal::loggedCall([&] { live->dispatchEvent(copy); });
      if (copy->isDefaultPrevented()) {
        event->preventDefault();
        return;
      }
    }
  }
  dispatchEvent(event);
}

std::vector<SyncFilePtr>& SyncEngine::fileStack() {
  requireInitialized();
  return m_fileStack;
}

void SyncEngine::settleDirectoryHandles() {
  const ListenerCall calling(*this);
  for (const SyncFilePtr& live : m_fileRegistry.all()) {
    if (live->status() == SyncFileStatus::UNSYNCHRONIZED_UPLOAD && live->isDirectory()) {
      internal::loggedCall([&] { live->setStatus(std::string(SyncFileStatus::SYNCHRONIZED)); });
    }
  }
}

std::vector<SyncFilePtr> SyncEngine::liveFiles(const std::string& path) {
  return m_fileRegistry.find(path);
}

void SyncEngine::dropFileStores() {
  m_fileRegistry.clear();
  m_fileActivity.clear();
  m_fileStack.clear();
}

}  // namespace dw::sync

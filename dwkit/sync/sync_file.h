// A handle on one file or directory of the synchronised tree, named by its sync-relative path
// ("/" names the tree itself). Handles belong to their users and are shared through
// `std::shared_ptr`; file events carry them.
//
//   auto file = std::make_shared<SyncFile>("/projects/cat.psd");
//   file->path();  // "/projects/cat.psd"
//
// For now the handle holds only its path. Loop thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "dwkit/runtime/event_sender.h"

namespace dw::sync {

class SyncFile : public rt::EventSender {
 public:
  explicit SyncFile(std::string path) : m_path(std::move(path)) {}

  // The sync-relative path, beginning with "/".
  const std::string& path() const noexcept { return m_path; }

 private:
  std::string m_path;
};

using SyncFilePtr = std::shared_ptr<SyncFile>;

}  // namespace dw::sync

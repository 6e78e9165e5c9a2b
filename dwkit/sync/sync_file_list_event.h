// "directoryListing" as a sync-file handle sends it: the entries of an asynchronous listing of
// the handle's directory, as handles of the synchronised tree (the engine's "_gsdata_" folder
// left out). The event shares the handles with whoever else holds them.
//
// clang-format off
//   file->addEventListener(SyncFileListEvent::DIRECTORY_LISTING, makeListener([](auto& e) {
//     for (const auto& entry : static_cast<SyncFileListEvent&>(*e).files()) show(entry->path());
//   }));
// clang-format on
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/events/event_base.h"
#include "dwkit/sync/sync_file.h"

namespace dw::sync {

class SyncFileListEvent : public rt::EventBase {
 public:
  static constexpr const char* DIRECTORY_LISTING = "directoryListing";

  explicit SyncFileListEvent(std::string type = DIRECTORY_LISTING, bool bubbles = false,
                             bool cancelable = false, std::vector<SyncFilePtr> files = {});

  // The entries, in the platform listing's order.
  const std::vector<SyncFilePtr>& files() const noexcept { return m_files; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [SyncFileListEvent type=... bubbles=... cancelable=... files=<count>]
  std::string toString() const override;

 private:
  std::vector<SyncFilePtr> m_files;
};

}  // namespace dw::sync

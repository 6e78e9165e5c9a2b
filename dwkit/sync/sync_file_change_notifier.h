// Waits for one asynchronous file operation and, when it completes, reports the local change of
// the given sync-file handles to the engine (each becomes pending upload, or in conflict, and a
// job is asked for). A sync-file handle makes one just before it starts such an operation.
//
// clang-format off
//   SyncFileChangeNotifier::watch(handle->file(), {{handle, destination}});
//   handle->file()->moveToAsync(*destination->file());
// clang-format on
//
// The notifier listens on the source file for "cancel", "complete", "ioError" and
// "securityError" and ends at the first of them: on "complete" it reports every handle in list
// order first; in every case it then stops listening and, when a relay target was given, sends
// a clone of the notice there (a prevented default there prevents the source notice's default).
// A failed or cancelled operation reports nothing. The operation watched is the one started
// last on the source: the notices that end other operations pending there are not its own and
// are let pass. It is held only by its listener
// registrations on the source, and holds the source in turn until the operation ends, so a
// caller may drop the source at once. Loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/sync/sync_file.h"

namespace dw::sync {

class SyncFileChangeNotifier {
 public:
  // Starts watching `source` (kept until the notifier ends) for the handles `files` (kept too),
  // relaying the final notice to `relay` (kept until then too; may be null). Throws
  // InvalidArgumentError "Source is null." or "Destination vector is null.". Never calls back
  // before it returns. A failed report (engine gone, configuration not written) is logged at
  // ERROR and the remaining handles are still reported.
  static void watch(const std::shared_ptr<rt::File>& source,
                    std::optional<std::vector<SyncFilePtr>> files,
                    std::shared_ptr<rt::EventSender> relay = nullptr);

 private:
  SyncFileChangeNotifier(std::vector<SyncFilePtr> files, std::shared_ptr<rt::EventSender> relay);

  void finish(const rt::EventPtr& event);

  std::shared_ptr<rt::File> m_source;
  // The operation watched: the one started last on the source when the notifier was made.
  std::uint64_t m_operation = 0;
  std::vector<SyncFilePtr> m_files;
  std::shared_ptr<rt::EventSender> m_relay;
  // Weak: the source's listener list owns the listeners, and they own the notifier.
  std::vector<std::weak_ptr<rt::EventListener>> m_listeners;
  bool m_done = false;
};

}  // namespace dw::sync

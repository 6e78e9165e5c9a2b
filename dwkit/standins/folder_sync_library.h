// A working stand-in for the native sync library whose "cloud" is a folder on this machine. It
// answers the library's calls ("initialize", "start", "stop", "getReturnCodeText",
// "setBandwidthLimit", "getDeviceManufacturer", "getDeviceModel", "log") and reports each job
// through the library's status notices, so the engine can run its whole job road without a
// cloud service.
//
// clang-format off
//   auto library = dw::standins::FolderSyncLibrary::install(runtime.extensions(), runtime.loop(),
//                                                          "/srv/cloud");
//   // a job for "dwsy://team.example" syncs the local tree with /srv/cloud/team.example
// clang-format on
//
// The cloud folder of a job is the host of its endpoint value ("dwsy://<host>") as one folder
// under the cloud root; a host that is empty, ".", "..", or holds "/", "\" or a NUL is refused
// with RET_ERR_JOB_INVLD_RCONNECTOID. The cloud root must exist; the host folder is made when
// missing. The local tree ("file://<path>") must exist (else RET_ERR_JOB_INVLD_LCONNECTOID).
//
// A job is two-way and runs as a series of loop tasks, one item per task, so "stop" (answered
// RET_OK) ends it with the job-finished notice after the item under way. Notices, in order:
// job started (1); progress (2) 0 and 49 for the analysis; changed files (7) with the paths
// that changed in the cloud since the last job, when there are any; progress 50; for each
// difference item started (4), item progress (5) for copies, item finished (6) and progress up
// to 100; job finished (3). Actions: copy new, overwrite, delete and conflict rename (when both
// sides changed a file since the last job and their bytes differ: the local file is renamed to
// the copy name made with the job's conflict suffix, %YYYY%, %MM% and %DD% filled in with
// today's local date; then, as items of their own, the cloud's version comes down under the old
// name as a copy new and the copy goes up as a copy new). A file both sides hold with the same
// bytes, unknown to the last job's state or changed alike on both sides (a first job, a job
// after a change of user), is reported as an item of action unknown on the cloud side that
// moves nothing, so the engine learns that it is in sync. Moves are not told apart from a
// delete and a copy new.
//
// What each side looked like after the last job (size and modification time per file) is kept
// in "_gsdata_/state.json" atop the local tree, written whole; "_gsdata_" itself is never
// synced. Only regular files are synced: symbolic links are neither followed nor copied, empty
// folders are not made on the other side, and a folder emptied by deletes stays.
//
// Include filter: one glob pattern per line ("*" any run of characters but "/", "?" one
// character but "/", "**" any run including "/"). A pattern without "/" is matched against the
// file's name, one with "/" against the whole sync-relative path (a leading "/" is optional).
// An absent or empty filter takes every file. Bandwidth limits are accepted and ignored.
//
// Loop thread only. The loop must outlive the library; tasks left on the loop after the library
// is gone do nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/extensions/extension_registry.h"
#include "dwkit/runtime/extensions/native_extension.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/loop/loop.h"
#include "dwkit/standins/sync_library_notices.h"

namespace dw::standins {

namespace internal {
struct FolderSyncJob;
}

class FolderSyncLibrary : public rt::NativeExtension, public SyncLibraryNotices {
 public:
  // Return codes of the library's calls.
  static constexpr int RET_OK = 0;
  static constexpr int RET_ERR_UNKNOWN = 1;
  static constexpr int RET_ERR_JOB_DIR = 11;
  static constexpr int RET_ERR_JOB_INVLD_LCONNECTOID = 12;
  static constexpr int RET_ERR_JOB_INVLD_RCONNECTOID = 13;
  static constexpr int RET_ERR_JOB_NOT_RUNNING = 14;
  static constexpr int RET_ERR_JOB_RUNNING = 21;

  // The folder atop the local tree that holds the library's own state.
  static constexpr const char* STATE_FOLDER = "_gsdata_";

  // A library on `loop` whose cloud folders live under `cloudRoot`.
  FolderSyncLibrary(rt::Loop& loop, std::string cloudRoot);
  // Ends a job under way at once, without further notices.
  ~FolderSyncLibrary() override;

  // Makes a library and registers it in `registry` under EXTENSION_ID.
  static std::shared_ptr<FolderSyncLibrary> install(rt::ExtensionRegistry& registry, rt::Loop& loop,
                                                    std::string cloudRoot);

  // The texts "getDeviceManufacturer" and "getDeviceModel" answer.
  void setDeviceNames(std::string manufacturer, std::string model);

  // Whether a job is under way.
  bool isRunning() const noexcept;

  // The cloud folder for a "dwsy://<host>" endpoint value, or "" when the value is refused.
  std::string cloudFolderFor(const std::string& endpointValue) const;

  void opened(const std::string& contextType, rt::ExtensionNotifier notifier) override;
  rt::Value call(const std::string& function, const std::vector<rt::Value>& args) override;

 protected:
  void sendStatus(std::string code, std::string level) const override;

 private:
  int start(const std::vector<rt::Value>& args);
  int stop();
  // Queues the job's next step on the loop; it does nothing once the library or job is gone.
  void scheduleStep();
  // The analysis, or one item, or the end of the job.
  void step();
  void runItem(internal::FolderSyncJob& job, std::size_t index);
  // Saves the state (when the analysis ran) and reports the end: 100 % when `completed`, then
  // job finished; a state that cannot be saved ends the job with an error notice code 11.
  void finish(bool completed);

  rt::Loop& m_loop;
  std::string m_cloudRoot;
  std::string m_manufacturer = "dwkit";
  std::string m_model = "FolderSync";
  bool m_debug = false;
  rt::ExtensionNotifier m_notifier;
  std::shared_ptr<internal::FolderSyncJob> m_job;
  rt::LifeGuard m_life;  // last: the job's queued steps die first
};

}  // namespace dw::standins

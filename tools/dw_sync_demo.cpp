// dw-sync-demo: the app's main job end to end on this machine. The sync engine runs on the real
// loop with the folder-backed native sync library, whose "cloud" for the endpoint HOST is the
// folder CLOUD_ROOT/HOST, and every engine and file event is printed as it comes.
//
//   DW_SYNC_ACCESS_TOKEN=secret dw-sync-demo --root /tmp/r --cloud-root /tmp/c --once
//
// With --once the demo runs the first job and every follow-up job the engine asks for at its
// end (a conflict copy to upload, for one), then prints the local and cloud trees with each
// local file's status and exits: 0 when every file is "synchronized" and both trees hold the
// same files, 1 otherwise. A job in which items failed is the last one it waits for: the
// engine asks for the next job at once and would meet the same failures again (a file here
// where the cloud has a folder, for one). Without --once it keeps running until --timeout.
//
// The demo installs no HTTP client: the engine's own change poller then sends nothing, so the
// access token goes to no notification service; its attempts are only logged. The token is
// never printed.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/loop/uv_loop.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/standins/folder_sync_library.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_extension.h"
#include "dwkit/sync/sync_file_event.h"

namespace {

constexpr const char* APPLICATION_ID = "ezo.com.orvell.dw.demo";
constexpr const char* TOKEN_VARIABLE = "DW_SYNC_ACCESS_TOKEN";

struct Options {
  std::string root;
  std::string cloudRoot;
  std::string endpoint = "localhost";
  std::string userId = "demo-user";
  std::optional<std::string> token;
  bool debug = false;
  bool once = false;
  bool notices = false;
  int timeoutSeconds = 60;
};

void usage() {
  std::cerr << "usage: dw-sync-demo --root DIR --cloud-root DIR [--endpoint HOST] [--user ID]\n"
               "                    [--token TOKEN] [--once] [--timeout SECONDS] [--debug]\n"
               "                    [--notices]\n"
               "  The cloud folder is CLOUD_ROOT/HOST. The token comes from --token or the\n"
               "  environment variable "
            << TOKEN_VARIABLE
            << ".\n"
               "  --once      exit when the first job and its follow-up jobs have ended\n"
               "  --timeout   stop and exit after this many seconds at the latest (default 60)\n"
               "  --debug     the engine's debug log\n"
               "  --notices   also print the native library's raw notices\n";
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        std::cerr << "dw-sync-demo: " << arg << " needs a value\n";
        return std::nullopt;
      }
      return args[++i];
    };
    std::optional<std::string> v;
    if (arg == "--debug") {
      options.debug = true;
    } else if (arg == "--once") {
      options.once = true;
    } else if (arg == "--notices") {
      options.notices = true;
    } else if (arg == "--root" || arg == "--cloud-root" || arg == "--endpoint" || arg == "--user" ||
               arg == "--token" || arg == "--timeout") {
      if (!(v = value())) {
        return std::nullopt;
      }
      if (arg == "--root")
        options.root = *v;
      if (arg == "--cloud-root")
        options.cloudRoot = *v;
      if (arg == "--endpoint")
        options.endpoint = *v;
      if (arg == "--user")
        options.userId = *v;
      if (arg == "--token")
        options.token = *v;
      if (arg == "--timeout") {
        try {
          options.timeoutSeconds = std::stoi(*v);
        } catch (const std::exception&) {
          options.timeoutSeconds = 0;
        }
        if (options.timeoutSeconds <= 0) {
          std::cerr << "dw-sync-demo: --timeout needs a positive number of seconds\n";
          return std::nullopt;
        }
      }
    } else {
      std::cerr << "dw-sync-demo: unknown argument " << arg << "\n";
      return std::nullopt;
    }
  }
  if (options.root.empty() || options.cloudRoot.empty()) {
    return std::nullopt;
  }
  if (!options.token) {
    if (const char* env = std::getenv(TOKEN_VARIABLE); env != nullptr && *env != '\0') {
      options.token = env;
    } else {
      std::cerr << "dw-sync-demo: no access token (--token or " << TOKEN_VARIABLE << ")\n";
      return std::nullopt;
    }
  }
  return options;
}

// The regular files of a tree by sync-relative path, without the library's own folder.
std::set<std::string> treeFiles(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::set<std::string> files;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    return files;
  }
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it.depth() == 0 && it->path().filename() == "_gsdata_") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) {
      files.insert("/" + it->path().lexically_relative(root).generic_string());
    }
  }
  return files;
}

// Prints both trees and the status of each local file; whether all is in sync.
bool printResult(dw::sync::SyncEngine& engine, const std::filesystem::path& cloud) {
  const std::set<std::string> local = treeFiles(engine.filesDirectory()->nativePath());
  const std::set<std::string> remote = treeFiles(cloud);
  bool inSync = local == remote;
  std::cout << "local tree:" << std::endl;
  for (const std::string& path : local) {
    const std::string status = engine.getFileStatusUsingPath(path);
    inSync = inSync && status == "synchronized";
    std::cout << "  " << path << "  " << status << std::endl;
  }
  std::cout << "cloud tree:" << std::endl;
  for (const std::string& path : remote) {
    std::cout << "  " << path << std::endl;
  }
  std::cout << (inSync ? "in sync: every file synchronized on both sides"
                       : "NOT in sync")
            << std::endl;
  return inSync;
}

// Runs the demo; the exit status.
int runDemo(const Options& options) {
  using dw::sync::SyncEngine;
  auto loop = std::make_shared<dw::rt::UvLoop>();
  auto runtime = std::make_shared<dw::rt::Runtime>(loop);
  dw::rt::Runtime::install(runtime);
  runtime->application().setApplicationId(APPLICATION_ID);
  runtime->device().setManufacturer("Linux");
  runtime->device().setRuntimeVersion("dwkit demo");
  runtime->device().setScreenSize(1280, 800);
  auto library =
      dw::standins::FolderSyncLibrary::install(runtime->extensions(), *loop, options.cloudRoot);

  SyncEngine& engine = SyncEngine::instance();
  int status = 0;
  bool finishing = false;
  bool terminated = false;
  bool timedOut = false;
  // Items that failed in the job under way.
  int itemErrors = 0;

  // Ends the run: stop, and terminate once the engine has stopped (at once when idle, else when
  // the job under way reports its end).
  auto finishWhenStopped = [&] {
    if (terminated) {
      return true;
    }
    if (engine.isStarted()) {
      return false;
    }
    terminated = true;
    try {
      if (options.once && !printResult(engine, std::filesystem::path(options.cloudRoot) /
                                                   options.endpoint)) {
        status = 1;
      }
      engine.terminate();
    } catch (const dw::rt::Error& e) {
      std::cerr << "dw-sync-demo: terminate: " << e.what() << "\n";
      status = 1;
    }
    loop->stop();
    return true;
  };
  auto finish = [&] {
    if (finishing) {
      return;
    }
    finishing = true;
    try {
      engine.stop();
    } catch (const dw::rt::Error& e) {
      std::cerr << "dw-sync-demo: stop: " << e.what() << "\n";
      status = 1;
    }
    if (!finishWhenStopped()) {
      // A job that does not end after being told to stop leaves the engine started.
      loop->setTimeout(5000, [&] {
        std::cerr << "dw-sync-demo: the engine did not stop\n";
        status = 1;
        loop->stop();
      });
    }
  };

  auto printer = dw::rt::makeListener([&](const dw::rt::EventPtr& event) {
    std::cout << event->toString() << std::endl;
    const std::string& type = event->type();
    if (type == dw::sync::SyncFileErrorEvent::SYNC_FILE_ERROR) {
      ++itemErrors;
    }
    if (type == dw::sync::SyncEngineEvent::ENGINE_STOPPED && finishing) {
      loop->post([&] { finishWhenStopped(); });
    }
  });
  for (const char* type :
       {dw::sync::SyncEngineEvent::ENGINE_STARTED, dw::sync::SyncEngineEvent::ENGINE_STOPPED,
        dw::sync::SyncEngineEvent::SYNC_STARTED, dw::sync::SyncEngineEvent::SYNC_ABORTED,
        dw::sync::SyncEngineEvent::SYNC_COMPLETED, dw::sync::SyncEngineErrorEvent::SYNC_ERROR,
        dw::sync::SyncEngineProgressEvent::SYNC_PROGRESS,
        dw::sync::SyncFileEvent::SYNC_FILE_STARTED, dw::sync::SyncFileEvent::SYNC_FILE_COMPLETED,
        dw::sync::SyncFileEvent::SYNC_FILE_CREATED, dw::sync::SyncFileEvent::SYNC_FILE_UPDATED,
        dw::sync::SyncFileEvent::SYNC_FILE_DELETED,
        dw::sync::SyncFileProgressEvent::SYNC_FILE_PROGRESS,
        dw::sync::SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED,
        dw::sync::SyncFileConflictEvent::SYNC_FILE_CONFLICT_COMPLETED,
        dw::sync::SyncFileMoveEvent::SYNC_FILE_MOVE_STARTED,
        dw::sync::SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED,
        dw::sync::SyncFileErrorEvent::SYNC_FILE_ERROR}) {
    engine.addEventListener(type, printer);
  }

  // The library's own end of a job (job finished, or an error that ends it). The engine hears
  // the same notice first, so by the time this runs it has had its say on the job, and has
  // started any follow-up job it wants: --once waits for that one to end too.
  auto jobEnd = dw::rt::makeListener([&](const dw::rt::EventPtr& event) {
    const auto notice = std::dynamic_pointer_cast<const dw::rt::StatusReportEvent>(event);
    if (!notice) {
      return;
    }
    if (options.notices) {
      std::cout << "native notice " << notice->code() << " " << notice->level() << std::endl;
    }
    const bool ended =
        notice->code() == "3" ||
        (notice->code() == "0" && notice->level().find("\"code\":11") != std::string::npos);
    if (ended && options.once) {
      const int failed = std::exchange(itemErrors, 0);
      loop->post([&, failed] {
        if (failed > 0) {
          std::cerr
              << "dw-sync-demo: " << failed
              << " item(s) failed in the last job; not waiting for the engine to retry them\n";
          finish();
        } else if (!engine.isSynchronizing()) {
          finish();
        }
      });
    }
  });

  try {
    engine.setUseNativeExtensions(true);
    engine.setDebug(options.debug);
    engine.setServerEndpoint(options.endpoint);
    engine.initialize(std::make_shared<dw::rt::File>(options.root));
    dw::sync::SyncExtension::instance().addEventListener(dw::rt::StatusReportEvent::STATUS, jobEnd);
    engine.setAccessToken(options.token);
    engine.setUserId(options.userId);
    loop->setTimeout(options.timeoutSeconds * 1000, [&] {
      timedOut = options.once && !finishing;
      finish();
    });
    engine.start();
  } catch (const dw::rt::Error& e) {
    std::cerr << "dw-sync-demo: " << e.name() << ": " << e.what() << "\n";
    return 1;
  }
  loop->run();
  dw::sync::SyncExtension::instance().removeEventListener(dw::rt::StatusReportEvent::STATUS,
                                                          jobEnd);
  if (timedOut) {
    std::cerr << "dw-sync-demo: no job ended within " << options.timeoutSeconds << " s\n";
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  try {
    return runDemo(*options);
  } catch (const std::exception& e) {
    std::cerr << "dw-sync-demo: " << e.what() << "\n";
    return 1;
  }
}

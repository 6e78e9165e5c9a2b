// The sync engine's own cost of a job: N items (an upload each: item started, item finished)
// through the scripted sync library, on the real loop and a real temporary root, with and
// without every file pending upload when the job starts (as after a change of user). Reported
// per item: the time (the engine's handling of the notices, and the scripted library's making
// of them) and the bytes the process wrote, nearly all of them configuration writes.
//
//   build/bench/bench_sync --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/loop/uv_loop.h"
#include "dwkit/standins/testing/scripted_sync_library.h"
#include "dwkit/sync/testing/sync_engine_test_access.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/testing/sync_extension_testing.h"
#include "dwkit/sync/internal/sync_root.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_extension.h"
#include "dwkit/sync/sync_file_status.h"

namespace {

using dw::sync::SyncEngine;
using dw::sync::SyncExtension;
using Access = dw::sync::internal::SyncEngineTestAccess;

// Bytes this process has written so far (every write call), from /proc/self/io.
std::int64_t bytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") {
      return value;
    }
  }
  return 0;
}

// A started engine on a temporary root over the scripted library, on a real loop.
class Bench {
 public:
  explicit Bench(std::int64_t items) {
    dw::sync::internal::resetSyncEngineForTesting();
    dw::sync::internal::resetSyncExtensionForTesting();
    m_runtime->device().setManufacturer("Linux");
    dw::rt::Runtime::install(m_runtime);
    m_library = dw::standins::ScriptedSyncLibrary::install(m_runtime->extensions());
    SyncEngine& engine = SyncEngine::instance();
    engine.setServerEndpoint("sync.invalid");
    engine.initialize(std::make_shared<dw::rt::File>(m_dir.path() + "/root"));
    engine.setAccessToken("token");
    engine.setUserId("user");
    engine.start();  // the first job runs
    for (std::int64_t i = 0; i < items; ++i) {
      m_paths.push_back("/folder" + std::to_string(i / 100) + "/project" + std::to_string(i) +
                        ".psd");
    }
  }
  ~Bench() {
    SyncEngine& engine = SyncEngine::instance();
    engine.stop();
    engine.terminate();
    dw::sync::internal::resetSyncEngineForTesting();
    dw::sync::internal::resetSyncExtensionForTesting();
    dw::rt::Runtime::install(nullptr);
  }

  // Every file pending upload, written once; a job running.
  void prepare(bool pending) {
    SyncEngine& engine = SyncEngine::instance();
    if (pending) {
      for (const std::string& path : m_paths) {
        Access::setFileStatusUsingPath(engine, path, dw::sync::SyncFileStatus::UNSYNCHRONIZED_UPLOAD,
                                       false);
      }
      Access::root(engine).writeConfig();
    }
    if (!engine.isSynchronizing()) {
      engine.setNeedsSynchronizing(true);
    }
  }

  // The library reports the job, a batch of items per loop task, as a library would between
  // its transfers; the loop runs until the job has ended.
  void runJob() {
    m_next = 0;
    m_loop->post([this] { emitBatch(); });
    m_loop->run();
  }

 private:
  void emitBatch() {
    constexpr std::size_t BATCH = 64;
    const std::size_t end = std::min(m_paths.size(), m_next + BATCH);
    for (; m_next < end; ++m_next) {
      m_library->emitItemStarted(m_paths[m_next], SyncExtension::ACTION_COPYNEW,
                                 SyncExtension::SIDE_REMOTE);
      m_library->emitItemFinished(m_paths[m_next], SyncExtension::ACTION_COPYNEW,
                                  SyncExtension::SIDE_REMOTE, 0, "");
    }
    if (m_next < m_paths.size()) {
      m_loop->post([this] { emitBatch(); });
      return;
    }
    m_library->emitJobFinished();
    m_loop->post([this] { m_loop->stop(); });
  }

  std::shared_ptr<dw::rt::UvLoop> m_loop = std::make_shared<dw::rt::UvLoop>();
  std::shared_ptr<dw::rt::Runtime> m_runtime = std::make_shared<dw::rt::Runtime>(m_loop);
  dw::rt::testing::TempDir m_dir;
  std::shared_ptr<dw::standins::ScriptedSyncLibrary> m_library;
  std::vector<std::string> m_paths;
  std::size_t m_next = 0;
};

void BM_SyncJob(benchmark::State& state) {
  const std::int64_t items = state.range(0);
  const bool pending = state.range(1) != 0;
  Bench bench(items);
  std::int64_t written = 0;
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    bench.prepare(pending);
    const std::int64_t before = bytesWritten();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    bench.runJob();
    spent += std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    written += bytesWritten() - before;
    state.ResumeTiming();
  }
  const double total = static_cast<double>(items) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
  state.counters["us_per_item"] =
      std::chrono::duration<double, std::micro>(spent).count() / total;
  state.counters["bytes_per_item"] = static_cast<double>(written) / total;
}

// {items, every file pending at the start}
BENCHMARK(BM_SyncJob)
    ->ArgNames({"items", "pending"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The largest tree: a few iterations are enough.
BENCHMARK(BM_SyncJob)
    ->ArgNames({"items", "pending"})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

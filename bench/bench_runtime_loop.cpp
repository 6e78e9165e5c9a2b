// Costs of the event loop: scheduling and cancelling timers, running due timers, and posted
// tasks on the libuv loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "dwkit/runtime/loop/uv_loop.h"

namespace {

// Schedules n timers with spread deadlines, then cancels them all.
void BM_ScheduleAndCancel(benchmark::State& state) {
  dw::rt::UvLoop loop;
  const auto n = static_cast<int>(state.range(0));
  std::vector<dw::rt::CallbackId> ids(static_cast<std::size_t>(n));
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      ids[static_cast<std::size_t>(i)] = loop.setTimeout(1000 + (i * 7919) % 100000, [] {});
    }
    for (auto id : ids) {
      loop.cancel(id);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScheduleAndCancel)->Arg(16)->Arg(1024)->Arg(65536);

// Runs n due timers in one loop turn.
void BM_RunDueTimers(benchmark::State& state) {
  dw::rt::UvLoop loop;
  const auto n = static_cast<int>(state.range(0));
  int fired = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      loop.setTimeout(0, [&fired] { ++fired; });
    }
    loop.setTimeout(0, [&loop] { loop.stop(); });
    loop.run();
  }
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RunDueTimers)->Arg(1024)->Arg(65536);

// Posts n tasks and runs them.
void BM_PostAndRun(benchmark::State& state) {
  dw::rt::UvLoop loop;
  const auto n = static_cast<int>(state.range(0));
  int ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      loop.post([&ran] { ++ran; });
    }
    loop.stop();
    loop.run();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PostAndRun)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();

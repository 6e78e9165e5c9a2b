// Costs on hot paths of the runtime core: dispatching a progress-style event to a few
// listeners, JSON reading and writing of a configuration-sized document, number text forms.
#include <benchmark/benchmark.h>

#include <string>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/text/value.h"

namespace {

void BM_DispatchToListeners(benchmark::State& state) {
  dw::rt::EventSender sender;
  long calls = 0;
  // Keeps a handle to each listener until the function returns, so that they all outlive the timed
  // loop.
  std::vector<dw::rt::ListenerHandle> keep;
  for (int i = 0; i < state.range(0); ++i) {
    keep.push_back(dw::rt::makeListener([&calls](const dw::rt::EventPtr&) { ++calls; }));
    // The last argument alternates between false and true: with 4 listeners, those at 1 and 3 get
    // true; with 1 listener, none does.
    sender.addEventListener("progress", keep.back(), false, 0, i % 2 == 1);
  }
  for (auto _ : state) {
    // A fresh event for each dispatch, so its allocation counts in the measured time.
    auto event = std::make_shared<dw::rt::StatusReportEvent>("progress", false, false, "1", "");
    benchmark::DoNotOptimize(sender.dispatchEvent(event));
  }
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_DispatchToListeners)->Arg(1)->Arg(4)->Arg(16);

// Builds the JSON text that both JSON benchmarks start from; its size grows with `files`, since
// each adds one path to the nested status object.
std::string configText(int files) {
  dw::rt::Value status = dw::rt::Value::object();
  for (int i = 0; i < files; ++i) {
    status.set("/photos/album/image_" + std::to_string(i) + ".jpg", "pendingUpload");
  }
  dw::rt::Value config = dw::rt::Value::object();
  config.set("lastSuccessfulSync", 1700000000000.0);
  config.set("status", std::move(status));
  return dw::rt::toJson(config);
}

void BM_ParseJson(benchmark::State& state) {
  const std::string text = configText(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(dw::rt::parseJson(text));
  // Counts the input text's bytes once per iteration, so the reported rate is JSON text parsed per
  // second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJson)->Arg(100)->Arg(10000);

void BM_ToJson(benchmark::State& state) {
  // Parsed before the loop, so only the writing is timed.
  const dw::rt::Value value = dw::rt::parseJson(configText(static_cast<int>(state.range(0))));
  for (auto _ : state)
    benchmark::DoNotOptimize(dw::rt::toJson(value));
}
BENCHMARK(BM_ToJson)->Arg(10000);

void BM_NumberToString(benchmark::State& state) {
  double x = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dw::rt::numberToString(x));
    // Changes the number each time (0.1, 1.35, 2.6), so the conversion isn't measured on one
    // repeated input.
    x += 1.25;
  }
}
BENCHMARK(BM_NumberToString);

}  // namespace

BENCHMARK_MAIN();

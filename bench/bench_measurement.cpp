// Cost of turning a typical tracker state into the analytics request URL: host choice, every
// account variable in list order with escaping, merged events and products, a context-data
// group, link and click-map keys and the screen size.
#include <benchmark/benchmark.h>

#include <memory>

#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_records.h"
#include "dwkit/measurement/tallymeter_xml.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/loop/uv_loop.h"

namespace {

using dw::measurement::Tallymeter;
using dw::measurement::TallymeterEvent;
using dw::measurement::TallymeterProduct;
using dw::measurement::TallymeterVar;
using dw::rt::Value;

void fillTypicalState(Tallymeter& s) {
  s.set("account", "my_site");
  s.set("defaultTrackingServerBase", "collect.example.test");
  s.set("pageName", "Editor: Layers");
  s.set("pageURL", "app://editor/layers?project=42");
  s.set("channel", "editing");
  s.set("charSet", "UTF-8");
  s.set("currencyCode", "EUR");
  for (int i = 1; i <= 10; ++i) {
    s.set("prop" + std::to_string(i), "value " + std::to_string(i) + " ü+");
    s.set("eVar" + std::to_string(i), "evar " + std::to_string(i));
  }
  s.set("hier1", "editor,layers,blend");
  s.set("events", "event1,event2=3");
  Value products = Value::array();
  products.push(TallymeterProduct("filters", "Vintage", 1, 2.99, {TallymeterEvent("event7", 1)},
                                  {TallymeterVar("eVar20", "store")})
                    .toValue());
  products.push(TallymeterProduct("brushes", "Pack", 2, 4.5).toValue());
  s.set("productList", products);
  s.set("contextData", Value(Value::Object{{"a.media.name", "intro"},
                                           {"a.media.length", 42},
                                           {"app.version", "3.1"},
                                           {"user.tier", "pro"}}));
  s.set("linkType", "o");
  s.set("linkName", "Export");
  s.set("trackClickMap", true);
  s.set("objectID", "exportButton");
}

void BM_BuildRequestURL(benchmark::State& state) {
  auto previous = dw::rt::Runtime::install(
      std::make_shared<dw::rt::Runtime>(std::make_shared<dw::rt::UvLoop>()));
  dw::rt::Runtime::current().device().setScreenSize(1080, 1920);
  {
    Tallymeter s;
    fillTypicalState(s);
    std::size_t bytes = 0;
    for (auto _ : state) {
      std::string url = s.buildRequestURL();
      bytes += url.size();
      benchmark::DoNotOptimize(url);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  }
  dw::rt::Runtime::install(previous);
}
BENCHMARK(BM_BuildRequestURL);

// The account-variable walk alone, on a tracker holding only the account.
void BM_QueryOfEmptyState(benchmark::State& state) {
  auto previous = dw::rt::Runtime::install(
      std::make_shared<dw::rt::Runtime>(std::make_shared<dw::rt::UvLoop>()));
  {
    Tallymeter s;
    s.set("account", "my_site");
    for (auto _ : state)
      benchmark::DoNotOptimize(s.queryStringAccountVariables());
  }
  dw::rt::Runtime::install(previous);
}
BENCHMARK(BM_QueryOfEmptyState);

// --- tracking calls ----------------------------------------------------------------------------

// One whole tracking call with a per-call override table: snapshot of every account variable and
// configuration name, override, URL, restore. The runtime has no HTTP client, so nothing leaves.
void BM_TrackWithOverrides(benchmark::State& state) {
  auto previous = dw::rt::Runtime::install(
      std::make_shared<dw::rt::Runtime>(std::make_shared<dw::rt::UvLoop>()));
  {
    Tallymeter s;
    fillTypicalState(s);
    for (auto _ : state) {
      s.track(Value(Value::Object{{"prop1", "override"},
                                  {"contextData", Value(Value::Object{{"extra", "1"}})},
                                  {"trackClickMap", "false"}}));
    }
  }
  dw::rt::Runtime::install(previous);
}
BENCHMARK(BM_TrackWithOverrides);

// An override table of many "a.b" keys, each making or filling a nested table: the cost must
// grow with the table, not with its square.
void BM_OverrideWithDottedKeys(benchmark::State& state) {
  auto previous = dw::rt::Runtime::install(
      std::make_shared<dw::rt::Runtime>(std::make_shared<dw::rt::UvLoop>()));
  {
    Tallymeter s;
    const auto keys = static_cast<int>(state.range(0));
    Value overrides = Value::object();
    for (int i = 0; i < keys; ++i)
      overrides.asObject().emplace_back("group" + std::to_string(i % 64) + ".key" +
                                            std::to_string(i),
                                        Value("v"));
    for (auto _ : state) {
      Value table = overrides;
      s.variableOverridesApply(table);
      benchmark::DoNotOptimize(table);
    }
    state.SetComplexityN(keys);
  }
  dw::rt::Runtime::install(previous);
}
BENCHMARK(BM_OverrideWithDottedKeys)->Range(64, 16384)->Complexity();

// --- remote configuration ----------------------------------------------------------------------

// Parsing a configuration document of as many distinct keys as the loader accepts: the cost must
// grow with the document, not with its square.
void BM_ParseConfigDocument(benchmark::State& state) {
  const auto keys = static_cast<int>(state.range(0));
  std::string doc = "<config><contextData>";
  for (int i = 2; i < keys; ++i)
    doc += "<item name=\"k" + std::to_string(i) + "\">v</item>";
  doc += "</contextData></config>";
  for (auto _ : state)
    benchmark::DoNotOptimize(dw::measurement::Tallymeter_XML::parseDocument(doc));
  state.SetComplexityN(keys);
}
BENCHMARK(BM_ParseConfigDocument)
    ->Range(64, dw::measurement::Tallymeter_XML::MAX_ELEMENTS)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();

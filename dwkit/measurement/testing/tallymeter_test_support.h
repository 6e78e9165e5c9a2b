// Test-only helpers for the tracker's tests: a tracker with an account and a collection domain
// on a virtual-time runtime, the analytics requests it sent, and small recording doubles of a
// module and a page bridge. Not API.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::measurement::internal {

inline constexpr const char* TEST_DOMAIN = "collect.example.test";

// A table of the given members.
inline rt::Value table(rt::Value::Object members) {
  return rt::Value(std::move(members));
}

class TallymeterFixture : public ::testing::Test {
 protected:
  TallymeterFixture() {
    s.set("account", "my_site");
    s.set("defaultTrackingServerBase", TEST_DOMAIN);
    s.setRandomSource([] { return 0.5; });
  }

  // The URLs of the analytics requests sent so far (the collection host's only).
  std::vector<std::string> sent() {
    std::vector<std::string> urls;
    for (const auto& r : rt.http().requests()) {
      if (r.fullUrl.find(TEST_DOMAIN) != std::string::npos)
        urls.push_back(r.fullUrl);
    }
    return urls;
  }

  static bool has(const std::string& url, const std::string& pair) {
    return url.find("&" + pair + "&") != std::string::npos;
  }

  rt::testing::TestRuntime rt;
  Tallymeter s;
};

// A module that records the settings and calls it gets.
class RecordingModule : public TallymeterModule {
 public:
  void variableOverridesApply(rt::Value& settings) override { applied.push_back(settings); }
  void refreshAutoTrack() override { ++refreshes; }
  rt::Value member(std::string_view name) const override {
    const rt::Value* v = members.find(name);
    return v ? *v : rt::Value();
  }
  bool hasMethod(std::string_view name) const override { return name == "open"; }
  rt::Value callMethod(std::string_view, const rt::Value::Array& args) override {
    calls.push_back(args);
    return rt::Value("opened");
  }

  std::vector<rt::Value> applied;
  std::vector<rt::Value::Array> calls;
  int refreshes = 0;
  rt::Value members = rt::Value::object();
};

// A page bridge that answers from its fields and records console lines.
class FakePageBridge : public TallymeterPageBridge {
 public:
  std::optional<std::string> location() override { return pageLocation; }
  std::optional<std::string> referrer() override {
    ++referrerLookups;
    return pageReferrer;
  }
  void consoleLog(const std::string& line) override { console.push_back(line); }

  std::optional<std::string> pageLocation;
  std::optional<std::string> pageReferrer;
  int referrerLookups = 0;
  std::vector<std::string> console;
};

}  // namespace dw::measurement::internal

// A web-page bridge for tests: it plays the page. It keeps the callbacks offered to it in the
// order they came, lets the test call them as the page's script would, answers page-function
// calls from a script and records them, and can be told to refuse registrations.
//
// clang-format off
//   auto page = std::make_shared<dw::rt::testing::ScriptedPageBridge>();
//   rt.runtime().setPageBridge(page);
//   ...
//   EXPECT_EQ(page->invoke("s_getMovieID"), dw::rt::Value("viewer"));
// clang-format on
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dwkit/runtime/display/page_bridge.h"

namespace dw::rt::testing {

class ScriptedPageBridge final : public PageBridge {
 public:
  struct Call {
    std::string function;
    Value::Array args;
  };

  // Answers `function`'s calls with `result`, or, when `result` is absent, fails them with an
  // IoError. Unscripted functions answer null.
  void answer(const std::string& function, std::optional<Value> result);
  // The page-function calls so far, in order.
  const std::vector<Call>& calls() const noexcept { return m_calls; }

  // Accepts this many more registrations, then refuses every further one with an IoError.
  void refuseRegistrationsAfter(std::size_t accepted) { m_acceptLeft = accepted; }
  // The names offered so far, in order (a name offered again appears again).
  const std::vector<std::string>& registered() const noexcept { return m_registered; }
  bool hasCallback(const std::string& name) const { return m_callbacks.count(name) != 0; }
  // Calls the callback under `name` as the page's script would; throws InvalidArgumentError
  // when there is none. What the callback throws leaves this call.
  Value invoke(const std::string& name, const Value::Array& args = {});

  Value call(const std::string& function, const Value::Array& args) override;
  void addCallback(const std::string& name, Callback callback) override;

 private:
  std::map<std::string, std::optional<Value>> m_answers;
  std::vector<Call> m_calls;
  std::map<std::string, Callback> m_callbacks;
  std::vector<std::string> m_registered;
  std::optional<std::size_t> m_acceptLeft;
};

}  // namespace dw::rt::testing

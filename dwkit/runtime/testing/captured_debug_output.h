// A debug output for tests that records every line instead of printing it.
//
// clang-format off
//   auto debug = std::make_shared<CapturedDebugOutput>();
//   ...
//   EXPECT_THAT(debug->lines(), Contains(HasSubstr("IoError")));
// clang-format on
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/debug_output.h"

namespace dw::rt::testing {

class CapturedDebugOutput : public DebugOutput {
 public:
  void write(const std::string& line) override;
  // A copy of the lines written so far, oldest first.
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace dw::rt::testing

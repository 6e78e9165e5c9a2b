// The runtime's debug output: a free-form sink of text lines for diagnostics that have no better
// home (exceptions that escape loop callbacks, loggers without a native log). The production
// sink writes each line to stderr; tests capture the lines instead (see
// dwkit/runtime/testing/captured_debug_output.h).
//
// clang-format off
//   Runtime::current().debug().write("something happened");
// clang-format on
#pragma once

#include <string>

namespace dw::rt {

// A sink of debug lines. Implementations must accept lines from any thread.
class DebugOutput {
 public:
  virtual ~DebugOutput() = default;
  // Writes one line; `line` carries no trailing newline. Never calls back.
  virtual void write(const std::string& line) = 0;
};

// Writes each line, followed by a newline, to stderr in one piece.
class StderrDebugOutput : public DebugOutput {
 public:
  void write(const std::string& line) override;
};

}  // namespace dw::rt

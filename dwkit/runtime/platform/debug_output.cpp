#include "dwkit/runtime/platform/debug_output.h"

#include <cstdio>

namespace dw::rt {

void StderrDebugOutput::write(const std::string& line) {
  std::string text = line;
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace dw::rt

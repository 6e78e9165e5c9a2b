/*
 * Stores lines under one mutex, so threads may write while a test reads; the returned copy does
 * not change with later writes.
 */
#include "dwkit/runtime/testing/captured_debug_output.h"

namespace dw::rt::testing {

void CapturedDebugOutput::write(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.push_back(line);
}

std::vector<std::string> CapturedDebugOutput::lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

void CapturedDebugOutput::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
}

}  // namespace dw::rt::testing

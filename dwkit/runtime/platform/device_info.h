// Facts about the device the host reports: the manufacturer text (which decides whether push
// messaging is offered), the runtime version text (a platform word, a blank, then the major,
// minor, build and internal numbers joined by commas, as "LNX 1,0,0,0") and the screen size in
// pixels. The host sets them at start-up; tests set what they need. Owned by the `Runtime`.
// Loop thread only.
#pragma once

#include <string>

namespace dw::rt {

class DeviceInfo {
 public:
  static constexpr const char* DEFAULT_MANUFACTURER = "Linux";
  static constexpr const char* DEFAULT_RUNTIME_VERSION = "LNX 1,0,0,0";

  const std::string& manufacturer() const noexcept { return m_manufacturer; }
  void setManufacturer(std::string text) { m_manufacturer = std::move(text); }

  const std::string& runtimeVersion() const noexcept { return m_runtimeVersion; }
  void setRuntimeVersion(std::string text) { m_runtimeVersion = std::move(text); }

  // Screen size in pixels; 0 × 0 until the host sets it.
  int screenWidth() const noexcept { return m_screenWidth; }
  int screenHeight() const noexcept { return m_screenHeight; }
  void setScreenSize(int width, int height) {
    m_screenWidth = width;
    m_screenHeight = height;
  }

 private:
  std::string m_manufacturer = DEFAULT_MANUFACTURER;
  std::string m_runtimeVersion = DEFAULT_RUNTIME_VERSION;
  int m_screenWidth = 0;
  int m_screenHeight = 0;
};

}  // namespace dw::rt

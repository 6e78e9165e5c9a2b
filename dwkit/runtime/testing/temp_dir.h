// A fresh, empty directory for one test, removed with everything in it when the object dies.
//
//   dw::rt::testing::TempDir dir;
//   std::string file = dir.path() + "/config";
#pragma once

#include <string>

namespace dw::rt::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path of the directory, without a trailing slash.
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace dw::rt::testing

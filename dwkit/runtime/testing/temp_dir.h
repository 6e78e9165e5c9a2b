// A fresh, empty directory for one test, removed with everything in it when the object dies,
// and a way to read back what a test wrote there.
//
// clang-format off
//   dw::rt::testing::TempDir dir;
//   std::string file = dir.path() + "/config";
//   EXPECT_EQ(dw::rt::testing::contentOf(dw::rt::File(file)), "{}");
// clang-format on
#pragma once

#include <string>

namespace dw::rt {
class File;
}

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

// The whole content of `file`, read through a FileStream; throws IoError when it cannot be read.
std::string contentOf(const File& file);

}  // namespace dw::rt::testing

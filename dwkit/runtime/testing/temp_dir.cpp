/*
 * Makes a uniquely named directory under the system's temporary path, deletes its tree on
 * destruction, and reads files back whole.
 */
#include "dwkit/runtime/testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/file_stream.h"

namespace dw::rt::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dwkit-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and the path is final only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the program.
  std::filesystem::remove_all(m_path, ignored);
}

std::string contentOf(const File& file) {
  FileStream in;
  in.open(file, FileMode::READ);
  return in.readBytes(in.bytesAvailable());
}

}  // namespace dw::rt::testing

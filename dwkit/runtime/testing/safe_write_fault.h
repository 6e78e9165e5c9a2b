// Makes every writeFileSafely in this process fail once it has written a given number of
// bytes, as a full disk would, for as long as the object lives.
//
// clang-format off
//   dw::rt::testing::SafeWriteFault diskFull(4);   // fail after 4 bytes
//   EXPECT_THROW(dw::rt::writeFileSafely(file, text), dw::rt::IoError);
// clang-format on
#pragma once

#include <cstddef>

namespace dw::rt::testing {

class SafeWriteFault {
 public:
  // Writes fail with IoError "No space left on device" when `failAfterBytes` have been
  // written (0: before the first byte). Only writes larger than that fail.
  explicit SafeWriteFault(std::size_t failAfterBytes);
  ~SafeWriteFault();
  SafeWriteFault(const SafeWriteFault&) = delete;
  SafeWriteFault& operator=(const SafeWriteFault&) = delete;
};

// Makes the folder flush that ends every writeFileSafely in this process fail with `errorNumber`
// (the rename before it has happened), for as long as the object lives.
class DirectorySyncFault {
 public:
  explicit DirectorySyncFault(int errorNumber);
  ~DirectorySyncFault();
  DirectorySyncFault(const DirectorySyncFault&) = delete;
  DirectorySyncFault& operator=(const DirectorySyncFault&) = delete;
};

}  // namespace dw::rt::testing

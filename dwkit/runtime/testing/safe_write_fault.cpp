/*
 * Each object installs a process-wide hook in its constructor and clears it in its destructor, so
 * two objects of one type must not overlap in time.
 */
#include "dwkit/runtime/testing/safe_write_fault.h"

#include <algorithm>
#include <cerrno>

#include "dwkit/runtime/files/internal/file_ops.h"

namespace dw::rt::testing {

SafeWriteFault::SafeWriteFault(std::size_t failAfterBytes) {
  internal::setSafeWriteHookForTesting([failAfterBytes](std::size_t written, std::size_t chunk) {
    if (written >= failAfterBytes) {
      throw internal::FileOpError("Cannot write: No space left on device", ENOSPC);
    }
    // With a limit of 4, written 0 and chunk 10 allow 4 bytes; written 4 throws.
    return std::min(chunk, failAfterBytes - written);
  });
}

SafeWriteFault::~SafeWriteFault() {
  internal::setSafeWriteHookForTesting(nullptr);
}

DirectorySyncFault::DirectorySyncFault(int errorNumber) {
  internal::setDirectorySyncHookForTesting([errorNumber] { return errorNumber; });
}

DirectorySyncFault::~DirectorySyncFault() {
  internal::setDirectorySyncHookForTesting(nullptr);
}

}  // namespace dw::rt::testing

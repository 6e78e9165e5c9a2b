/*
 * Unpacks a File into its native path and confinement root and hands the work to the internal file
 * operations.
 */
#include "dwkit/runtime/files/safe_file_write.h"

#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/internal/file_ops.h"

namespace dw::rt {

void writeFileSafely(const File& file, std::string_view bytes) {
  internal::writeFileSafely(internal::Place{file.nativePath(), file.confinementRoot()}, bytes);
}

bool isSafeWriteTemporaryName(std::string_view name) {
  return internal::isTemporaryName(name);
}

}  // namespace dw::rt

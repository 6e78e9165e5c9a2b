// Writing a whole file so that it is never torn: the system's own files (the sync engine's
// configuration and version files) go through here.
//
// clang-format off
//   dw::rt::writeFileSafely(*configFile, jsonText);
// clang-format on
//
// The bytes go to a temporary file beside the target, are flushed to the disk, the temporary
// file is renamed over the target and the folder is flushed. A crash or a full disk leaves
// either the old content or the new one, and no temporary file after a failure that the process
// survives. The temporary file has a short name of fixed form (".dwtmp-" and 16 hexadecimal
// digits), so a target name of any allowed length works; a process killed mid-write can leave
// one behind, which its owner may remove (see isSafeWriteTemporaryName).
#pragma once

#include <string_view>

namespace dw::rt {

class File;

// Replaces the content of `file` with `bytes` as above. The directory must exist. Throws
// IoError naming the file and the reason; the old content is then untouched, except when only
// the final flush of the folder failed: the new content is then in place but may not survive a
// crash, and the write is still reported as failed. Keeps the permissions of an existing file.
// A confined file (File::resolveInside) is written under its root, never through a link out.
void writeFileSafely(const File& file, std::string_view bytes);

// True when `name` has the form of the temporary files above.
bool isSafeWriteTemporaryName(std::string_view name);

}  // namespace dw::rt

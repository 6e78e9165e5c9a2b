// Writing a whole file so that it is never torn: the system's own files (the sync engine's
// configuration and version files) go through here.
//
//   dw::rt::writeFileSafely(*configFile, jsonText);
//
// The bytes go to a temporary file beside the target, are flushed to the disk, and the
// temporary file is renamed over the target. A crash or a full disk leaves either the old
// content or the new one, and no temporary file after a failure that the process survives.
#pragma once

#include <string_view>

namespace dw::rt {

class File;

// Replaces the content of `file` with `bytes` as above. The directory must exist. Throws
// IoError naming the file and the reason; the old content is then untouched. Keeps the
// permissions of an existing file.
void writeFileSafely(const File& file, std::string_view bytes);

}  // namespace dw::rt

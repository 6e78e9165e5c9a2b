/*
 * Loads the bundle lazily into static state shared by all callers; changing the path invalidates
 * that state.
 */
#include "dwkit/sync/root_certificates.h"

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/file_stream.h"

namespace dw::sync {

std::string RootCertificates::s_bundlePath(DEFAULT_BUNDLE_PATH);
std::string RootCertificates::s_cache;
// Kept apart from the text, so an empty bundle also counts as read.
bool RootCertificates::s_cached = false;

const std::string& RootCertificates::toPEMEncodedString() {
  if (!s_cached) {
    const rt::File bundle(s_bundlePath);
    std::string text;
    try {
      rt::FileStream stream;
      stream.open(bundle, rt::FileMode::READ);
      text = stream.readMultiByte(stream.bytesAvailable(), "iso-8859-1");
      stream.close();
    } catch (const rt::Error& e) {
      throw rt::IoError("Failed to read the CA bundle " + bundle.nativePath() + ": " + e.message());
    }
    // Reached only after a complete read, so a failure leaves the cache unset.
    s_cache = std::move(text);
    s_cached = true;
  }
  return s_cache;
}

const std::string& RootCertificates::bundlePath() noexcept {
  return s_bundlePath;
}

void RootCertificates::setBundlePath(std::string path) {
  s_bundlePath = std::move(path);
  // References handed out earlier by toPEMEncodedString refer to this same string and see it
  // emptied.
  s_cache.clear();
  s_cached = false;
}

}  // namespace dw::sync

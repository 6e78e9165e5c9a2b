// The bundle of public CA root certificates in PEM form that the native sync library uses for
// its TLS checks. It is read from the distribution's CA-certificates file, once, and cached.
//
// clang-format off
//   std::string pem = RootCertificates::toPEMEncodedString();
// clang-format on
//
// Loop thread only.
#pragma once

#include <string>
#include <string_view>

namespace dw::sync {

class RootCertificates final {
 public:
  RootCertificates() = delete;

  // Where the distribution keeps its bundle.
  static constexpr std::string_view DEFAULT_BUNDLE_PATH = "/etc/ssl/certs/ca-certificates.crt";

  // The bundle's text (ASCII; read byte per character). Read on the first call and cached.
  // Throws IoError naming the path when the bundle cannot be read; the next call tries again.
  static const std::string& toPEMEncodedString();

  // The path of the bundle to read; DEFAULT_BUNDLE_PATH unless set. Setting it drops the
  // cached text.
  static const std::string& bundlePath() noexcept;
  static void setBundlePath(std::string path);

 private:
  static std::string s_bundlePath;
  static std::string s_cache;
  static bool s_cached;
};

}  // namespace dw::sync

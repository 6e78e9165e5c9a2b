// The consumer's program: every installed header in one translation unit, and a few calls into
// the libraries of several areas so that linking needs their archives and the archives'
// dependencies. Exits 0 when each call gives what it should.
#include "dwkit_all_headers.h"

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "dwkit consumer: " << what << '\n';
    ++failures;
  }
}

}  // namespace

int main() {
  expect(dw::rt::escape("a b/c") == "a%20b/c", "rt::escape");
  expect(dw::rt::toJson(dw::rt::parseJson(R"({"k":[1,true]})")) == R"({"k":[1,true]})",
         "rt::parseJson and rt::toJson");
  expect(dw::measurement::Tallymeter::ape(dw::rt::Value("a+b")) == "a%2Bb", "Tallymeter::ape");

  // Bytes that are not a JPEG: the framing is not recognised and nothing is parsed.
  dw::rt::ByteBuffer notJpeg(std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x03});
  const dw::exif::ExifInfo info(notJpeg);
  expect(!info.tiffHeader().has_value(), "ExifInfo of bytes that are not a JPEG");

  expect(!dw::sync::SyncEngine::version().empty(), "SyncEngine::version");
  expect(!dw::push::PushNotificationExtension::version().empty(),
         "PushNotificationExtension::version");
  return failures == 0 ? 0 : 1;
}

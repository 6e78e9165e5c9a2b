// libFuzzer target for the image loader's decoding: every input is decoded as a JPEG or PNG
// under a 16 MiB pixel limit. Each decode must end in a picture of the declared size or in an
// error text, never in a crash, an abort or an allocation beyond the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dwkit/runtime/images/internal/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t LIMIT = 16 * 1024 * 1024;
  dw::rt::internal::DecodedImage image = dw::rt::internal::decodeImage({data, size}, LIMIT);
  if (image.ok() &&
      image.pixels.size() != static_cast<std::uint64_t>(image.width) * image.height * 4) {
    std::abort();
  }
  return 0;
}

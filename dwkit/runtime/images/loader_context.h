// How an image loader decodes what it loads. A loader takes one with each `load` or `loadBytes`
// call; without one it uses these defaults.
//
// clang-format off
//   dw::rt::LoaderContext context;
//   context.maxDecodedBytes = 64 * 1024 * 1024;   // refuse pictures above 64 MiB of pixels
//   loader->loadBytes(bytes, context);
// clang-format on
#pragma once

#include <cstdint>

namespace dw::rt {

struct LoaderContext {
  // 256 MiB: a picture of 8192 x 8192 pixels fits, a forged header declaring gigapixels does not.
  static constexpr std::uint64_t DEFAULT_MAX_DECODED_BYTES = 256ULL * 1024 * 1024;

  // The most bytes the decoded pixels (width × height × 4) may take. A picture declaring more is
  // refused with an "ioError" before any pixel memory is allocated.
  std::uint64_t maxDecodedBytes = DEFAULT_MAX_DECODED_BYTES;
};

}  // namespace dw::rt

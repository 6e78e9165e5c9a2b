// libFuzzer target for the JSON reader: every input either decodes or is refused with JsonError,
// and what decodes encodes back to JSON that decodes again to the same text form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dwkit/runtime/text/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dw::rt::Value value;
  try {
    value = dw::rt::parseJson(text);
  } catch (const dw::rt::JsonError&) {
    return 0;
  }
  const std::string once = dw::rt::toJson(value);
  if (dw::rt::toJson(dw::rt::parseJson(once)) != once) {
    std::abort();  // the encoder wrote what the reader reads differently
  }
  return 0;
}

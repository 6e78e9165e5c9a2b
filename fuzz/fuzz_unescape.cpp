// libFuzzer target for URL unescaping: any input unescapes without failing, and when the result
// is valid UTF-8, escaping then unescaping gives it back (the pair the tracker and the bearer
// token use; escape reads invalid UTF-8 as U+FFFD, so only valid text can come back whole).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dwkit/runtime/text/internal/utf8.h"
#include "dwkit/runtime/text/text.h"

namespace {

bool validUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (dw::rt::internal::decodeUtf8(text, at) == dw::rt::internal::REPLACEMENT_CHARACTER &&
        text.substr(start, 3) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string plain = dw::rt::unescape(text);
  if (validUtf8(plain) && dw::rt::unescape(dw::rt::escape(plain)) != plain) {
    std::abort();
  }
  return 0;
}

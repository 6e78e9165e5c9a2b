/*
 * Fills numbered placeholders, converts UTF-8 text to and from percent-escaped forms, and hashes
 * bytes to hex. escape and unescape both work on UTF-16 code units obtained from toUtf16; unescape
 * turns the units back into UTF-8 only after decoding every sequence, so surrogate halves escaped
 * separately can still meet. encodePathSegment works on raw bytes instead, so the two encoders
 * differ for non-ASCII text. Nothing is kept between calls.
 */
#include "dwkit/runtime/text/text.h"

#include <openssl/evp.h>

#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/internal/utf8.h"

namespace dw::rt {

namespace {

constexpr char HEX_UPPER[] = "0123456789ABCDEF";

void appendPercentByte(std::string& out, unsigned value) {
  out.push_back('%');
  out.push_back(HEX_UPPER[(value >> 4) & 0xF]);
  out.push_back(HEX_UPPER[value & 0xF]);
}

bool isAsciiAlnum(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Gives -1 for a character that is no hex digit; callers must test for that before shifting the
// result.
int hexValue(char32_t c) {
  if (c >= '0' && c <= '9')
    return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F')
    return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f')
    return static_cast<int>(c - 'a' + 10);
  return -1;
}

// The UTF-16 code units of UTF-8 text; invalid bytes count as U+FFFD.
std::vector<char16_t> toUtf16(std::string_view text) {
  std::vector<char16_t> units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = internal::decodeUtf8(text, pos);
    // Code points past the 16-bit range need two units. U+1F600 less 0x10000 is 0xF600: the upper
    // bits give 0xD83D, the lower ten 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  return units;
}

}  // namespace

std::string substitutePlaceholdersList(std::string_view text, std::span<const std::string> args) {
  std::string out;
  out.reserve(text.size() + 16 * args.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('{', i);
    if (open == std::string_view::npos)
      break;
    out.append(text, i, open - i);
    std::size_t j = open + 1;
    std::size_t index = 0;
    bool overflow = false;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      index = index * 10 + static_cast<std::size_t>(text[j] - '0');
      // The flag stays set even if index later wraps round to a small number, so a long run of
      // digits cannot select an argument by chance.
      if (index > args.size())
        overflow = true;  // keeps the count small; no such argument
      ++j;
    }
    // At least one digit is required, so "{}" stays literal. Leading zeros are accepted: "{00}"
    // takes argument 0.
    if (j > open + 1 && j < text.size() && text[j] == '}' && !overflow && index < args.size()) {
      out += args[index];
      i = j + 1;
    } else {
      // Copies only the brace and resumes right behind it, so "{{0}" yields a brace followed by
      // argument 0.
      out.push_back('{');
      i = open + 1;
    }
  }
  if (i < text.size())
    out.append(text, i);
  return out;
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2 + 8);
  for (char16_t unit : toUtf16(text)) {
    if (isAsciiAlnum(unit) || unit == '@' || unit == '*' || unit == '_' || unit == '+' ||
        unit == '-' || unit == '.' || unit == '/') {
      out.push_back(static_cast<char>(unit));
    } else if (unit < 256) {
      appendPercentByte(out, unit);
    } else {
      out += "%u";
      out.push_back(HEX_UPPER[(unit >> 12) & 0xF]);
      out.push_back(HEX_UPPER[(unit >> 8) & 0xF]);
      out.push_back(HEX_UPPER[(unit >> 4) & 0xF]);
      out.push_back(HEX_UPPER[unit & 0xF]);
    }
  }
  return out;
}

std::string unescape(std::string_view text) {
  const std::vector<char16_t> in = toUtf16(text);
  std::vector<char16_t> units;
  units.reserve(in.size());
  const std::size_t n = in.size();
  for (std::size_t k = 0; k < n; ++k) {
    char16_t c = in[k];
    if (c == '%') {
      // The bound ensures that the fourth digit exists. If the long form fails, the short form
      // below fails too, since 'u' is no hex digit, and the percent sign is kept as text.
      if (k + 5 < n && in[k + 1] == 'u') {
        const int h0 = hexValue(in[k + 2]), h1 = hexValue(in[k + 3]), h2 = hexValue(in[k + 4]),
                  h3 = hexValue(in[k + 5]);
        if (h0 >= 0 && h1 >= 0 && h2 >= 0 && h3 >= 0) {
          units.push_back(static_cast<char16_t>((h0 << 12) | (h1 << 8) | (h2 << 4) | h3));
          // Skips five units here and the sixth through the loop's own increment.
          k += 5;
          continue;
        }
      }
      if (k + 2 < n) {
        const int h0 = hexValue(in[k + 1]), h1 = hexValue(in[k + 2]);
        if (h0 >= 0 && h1 >= 0) {
          // The decoded unit goes to the output list and is never scanned again, so "%25u0041"
          // ends as "%u0041".
          units.push_back(static_cast<char16_t>((h0 << 4) | h1));
          k += 2;
          continue;
        }
      }
    }
    units.push_back(c);
  }

  std::string out;
  out.reserve(units.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    char32_t cp = units[k];
    if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
        units[k + 1] <= 0xDFFF) {
      // Reverses the split in toUtf16: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00);
      ++k;
    }
    internal::appendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::string encodePathSegment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size() * 3 / 2 + 8);
  for (char ch : segment) {
    const auto b = static_cast<unsigned char>(ch);
    if (isAsciiAlnum(b) || b == '-' || b == '.' || b == '_' || b == '~') {
      out.push_back(ch);
    } else {
      // Encodes byte by byte, so "ü" becomes %C3%BC here, while escape gives %FC.
      appendPercentByte(out, b);
    }
  }
  return out;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success and stores the digest size in length, 32 for SHA-256, hence 64
  // hex characters.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw GeneralError("SHA-256 digest failed.");
  }
  static constexpr char HEX_LOWER[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(HEX_LOWER[digest[i] >> 4]);
    out.push_back(HEX_LOWER[digest[i] & 0xF]);
  }
  return out;
}

// Views the same memory as bytes without copying; the length comes from the view, so embedded zero
// bytes are hashed too.
std::string sha256Hex(std::string_view bytes) {
  return sha256Hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace dw::rt

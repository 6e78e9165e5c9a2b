#include "dwkit/measurement/internal/text_forms.h"

namespace dw::measurement::internal {

std::string textForm(const rt::Value& value) {
  return value.isNull() ? std::string() : value.toString();
}

std::string memberText(const rt::Value& record, std::string_view name) {
  const rt::Value* v = record.find(name);
  return v ? textForm(*v) : std::string();
}

void appendSeparated(std::string& out, std::string_view entry, std::string_view separator) {
  if (!out.empty())
    out += separator;
  out += entry;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t bytes = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 1;
    std::size_t width = bytes == 4 ? 2 : 1;  // a character beyond the BMP is two code units
    if (units + width > count)
      break;
    // Keep a malformed tail byte run together with its lead, but never read past the end.
    std::size_t next = i + bytes;
    if (next > text.size())
      next = text.size();
    i = next;
    units += width;
  }
  return std::string(text.substr(0, i));
}

std::string lastCharacters(std::string_view text, std::size_t count) {
  std::size_t units = 0;
  std::size_t start = text.size();
  while (start > 0) {
    // Step back over continuation bytes to the lead of the character before `start`.
    std::size_t lead = start - 1;
    while (lead > 0 && start - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
      --lead;
    if ((static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
      lead = start - 1;  // a stray continuation byte counts alone
    std::size_t width = static_cast<unsigned char>(text[lead]) >= 0xF0 ? 2 : 1;
    if (units + width > count)
      break;
    units += width;
    start = lead;
  }
  return std::string(text.substr(start));
}

bool listedBetweenCommas(std::string_view list, std::string_view name) {
  std::size_t pos = 0;
  while ((pos = list.find(name, pos)) != std::string_view::npos) {
    if (pos > 0 && list[pos - 1] == ',' && pos + name.size() < list.size() &&
        list[pos + name.size()] == ',') {
      return true;
    }
    ++pos;
  }
  return false;
}

}  // namespace dw::measurement::internal

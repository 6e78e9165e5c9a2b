/*
 * Joins texts in order, with the separator only between neighbours; an empty list gives the empty
 * text.
 */
#include "dwkit/runtime/text/log_text.h"

namespace dw::rt {

std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      joined += separator;
    }
    joined += parts[i];
  }
  return joined;
}

}  // namespace dw::rt

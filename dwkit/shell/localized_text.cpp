/*
 * Splits "$$$/" resource texts into group, key and default text, and turns their line-break marks
 * into real ones. `parse` consumes its view from the front and stores the parts raw, so marks stay
 * in them until `withLineBreaks` runs.
 */
#include "dwkit/shell/localized_text.h"

namespace dw::shell {

namespace {
constexpr std::string_view MARKER = "$$$/";
constexpr std::string_view LINE_BREAK = "#{lf}";
}  // namespace

std::optional<LocalizedText> LocalizedText::parse(std::string_view text) {
  LocalizedText result;
  if (text.starts_with('/')) {
    result.leadingSlash = true;
    text.remove_prefix(1);
  }
  if (!text.starts_with(MARKER))
    return std::nullopt;
  text.remove_prefix(MARKER.size());
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    return std::nullopt;
  const std::string_view head = text.substr(0, equals);
  // Splits at the last "/": "FlareSet/Name/Pictavo" has it at 13, giving "FlareSet/Name" and
  // "Pictavo".
  const std::size_t slash = head.rfind('/');
  if (slash == std::string_view::npos || slash == 0)
    return std::nullopt;
  result.group = std::string(head.substr(0, slash));
  result.key = std::string(head.substr(slash + 1));
  result.defaultText = std::string(text.substr(equals + 1));
  return result;
}

std::string LocalizedText::withLineBreaks(std::string_view text) {
  std::string out;
  // Enough room at once: each five-character mark shrinks to one character.
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(LINE_BREAK); at != std::string_view::npos;
       at = text.find(LINE_BREAK, from)) {
    out.append(text.substr(from, at - from));
    out.push_back('\n');
    from = at + LINE_BREAK.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace dw::shell

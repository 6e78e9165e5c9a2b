// The localised-text form of the shipped resource files: "$$$/" + group + "/" + key + "=" +
// default text. The key names the text for translation; the English default text follows the
// first "=" and is what a build without translations shows. "#{lf}" inside either part marks a
// line break. A flare set's name carries one more "/" in front of "$$$".
//
// clang-format off
//   auto text = dw::shell::LocalizedText::parse("$$$/GxModel/DodgeBurn=Dodge/Burn");
//   text->group == "GxModel"; text->key == "DodgeBurn"; text->shownText() == "Dodge/Burn";
// clang-format on
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dw::shell {

struct LocalizedText {
  // Splits a text of the localised form. The part before the first "=" is the "$$$/" marker
  // (with an optional extra leading "/"), the group and the key; the group may hold "/" itself
  // ("FlareSet/Name"), so the key is what follows the last "/" of that part and never holds one.
  // The key may be empty; the group may not. Gives nothing for a text not of this form.
  static std::optional<LocalizedText> parse(std::string_view text);

  // `text` with every "#{lf}" turned into a line break ("\n").
  static std::string withLineBreaks(std::string_view text);

  // The text shown without a translation: the default text with its line breaks.
  std::string shownText() const { return withLineBreaks(defaultText); }

  std::string group;
  std::string key;
  std::string defaultText;
  // True for the flare-set form, "/$$$/...".
  bool leadingSlash = false;
};

}  // namespace dw::shell

/*
 * Turns the XML of a keyboard layout into decks of keys, keeping file order, and refuses the whole
 * document at the first bad key. Sizes and positions go through one strict number reader, so a
 * parsed key holds only values from 0 to MAX_UNITS.
 */
#include "dwkit/shell/key_layout.h"

#include <charconv>
#include <utility>

#include "dwkit/runtime/platform/errors.h"

namespace dw::shell {

namespace {

// Layout units are small; a bound keeps right() and bottom() far from overflow.
constexpr std::int64_t MAX_UNITS = 1'000'000;

// The value -1 stands for a missing, empty or unreadable number, so one range check below refuses
// them all.
std::int64_t unitsOf(const rt::XmlElement& key, std::string_view name) {
  const std::optional<std::string> text = key.attribute(name);
  std::int64_t value = -1;
  if (text && !text->empty()) {
    const char* end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, value);
    // from_chars stops at the first character it cannot use. For "1e3" it reads 1 and stops at
    // "e", so `at != end` refuses the text; a number too large for 64 bits sets `error`.
    if (error != std::errc() || at != end)
      value = -1;
  }
  // "-4" parses as a number and is refused only here. Both 0 and 1000000 pass.
  if (value < 0 || value > MAX_UNITS) {
    throw rt::InvalidArgumentError("Key layout: bad " + std::string(name) + " of a key.");
  }
  return value;
}

}  // namespace

KeyLayout KeyLayout::parse(const rt::XmlDocument& document) {
  const rt::XmlElement root = document.root();
  if (root.name() != "keylayout") {
    throw rt::InvalidArgumentError("Key layout: the root element is not keylayout.");
  }
  KeyLayout layout;
  for (const rt::XmlElement& deckElement : root.children("deck")) {
    Deck deck;
    for (const rt::XmlElement& keyElement : deckElement.children("key")) {
      Key key;
      key.width = unitsOf(keyElement, "width");
      key.height = unitsOf(keyElement, "height");
      key.x = unitsOf(keyElement, "x");
      key.y = unitsOf(keyElement, "y");
      key.text = keyElement.attribute("text");
      std::optional<std::string> type = keyElement.attribute("type");
      // An empty type is refused like a missing one, but a type unknown to KeyType is accepted as
      // it stands.
      if (!type || type->empty())
        throw rt::InvalidArgumentError("Key layout: a key has no type.");
      key.type = std::move(*type);
      deck.keys.push_back(std::move(key));
    }
    layout.decks.push_back(std::move(deck));
  }
  return layout;
}

}  // namespace dw::shell

// The on-screen keyboard layout that the framework shows for text input
// ("resource/kiln/framework/mobilekeylayout.xml"): a `keylayout` root with three `deck`
// elements (letters; digits with punctuation; further symbols), each of `key` elements with
// `width`, `height`, `x`, `y` in layout units, a `type` and an optional `text`.
//
// clang-format off
//   dw::shell::KeyLayout layout = dw::shell::KeyLayout::parse(reader.readXml(path));
//   for (const auto& key : layout.decks[0].keys) place(key.x, key.y, key.width, key.height);
// clang-format on
//
// A deck lists its keys in no fixed order: each key's place comes from its own x and y.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/text/xml_document.h"

namespace dw::shell {

// The key kinds, as the layout writes them in `type`.
struct KeyType {
  static constexpr std::string_view ALPHA = "alpha";  // letter; `text` is the capital
  static constexpr std::string_view CODE = "code";    // enters its `text` unchanged
  static constexpr std::string_view SHIFT = "shift";  // letter deck only
  static constexpr std::string_view DELETE_KEY = "delete";
  static constexpr std::string_view SPACE = "space";
  static constexpr std::string_view CANCEL = "cancel";  // ends input without accepting it
  static constexpr std::string_view OK = "ok";          // accepts the input
  static constexpr std::string_view NUMBER_TOGGLE = "numberToggle";  // shows deck 2
  static constexpr std::string_view ALPHA_TOGGLE = "alphaToggle";    // shows deck 1
  static constexpr std::string_view DECK_TOGGLE = "deckToggle";      // between decks 2 and 3
};

struct KeyLayout {
  struct Key {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::optional<std::string> text;  // the character entered and shown, entities decoded
    std::string type;
    std::int64_t right() const { return x + width; }
    std::int64_t bottom() const { return y + height; }
  };
  struct Deck {
    std::vector<Key> keys;  // in file order
  };

  // Reads a layout document. Throws InvalidArgumentError when the root is not `keylayout`, a
  // key lacks `type`, or a size or position is missing or not a non-negative whole number.
  static KeyLayout parse(const rt::XmlDocument& document);

  std::vector<Deck> decks;  // in file order: deck 1 first
};

}  // namespace dw::shell

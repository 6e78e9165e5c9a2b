/*
 * Checks the layout parser on small inline documents and then checks the shipped keyboard file key
 * by key. The shipped tests share one parsed layout and pick rows out of a deck by their y, sorted
 * by x, because file order means nothing for position. Geometry, the common bottom row, the
 * letters and the symbols are tested apart, so a failure points to one aspect of the file. The
 * last test also reads the file as plain text, to see how characters are escaped.
 */
#include "dwkit/shell/key_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/shell/resource_reader.h"

namespace dw::shell {
namespace {

using Key = KeyLayout::Key;

// The file is read and parsed on the first call only. Later calls return the same object, so
// references into its decks stay valid through the tests.
const KeyLayout& shipped() {
  static const KeyLayout layout = KeyLayout::parse(
      ResourceReader(DWKIT_RESOURCE_DIR).readXml("kiln/framework/mobilekeylayout.xml"));
  return layout;
}

// The y of each row, top to bottom. With keys 40 high, the last row ends at 154 + 40 = 194.
constexpr std::int64_t ROWS[] = {5, 56, 106, 154};

// The keys of one row, left to right (a deck lists its keys in no fixed order).
std::vector<Key> row(const KeyLayout::Deck& deck, std::size_t index) {
  // `index` must be 0 to 3. A key whose y is not exactly the row's value is left out, which is why
  // callers check the number of keys.
  std::vector<Key> keys;
  for (const Key& key : deck.keys) {
    if (key.y == ROWS[index])
      keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.x < b.x; });
  return keys;
}

// A key without text shows as its type in angle brackets, such as "<shift>", so one list can
// describe a whole row.
std::vector<std::string> texts(const std::vector<Key>& keys) {
  std::vector<std::string> out;
  for (const Key& key : keys)
    out.push_back(key.text.value_or("<" + key.type + ">"));
  return out;
}

std::size_t countOfType(const KeyLayout::Deck& deck, std::string_view type) {
  return std::count_if(deck.keys.begin(), deck.keys.end(),
                       [&](const Key& key) { return key.type == type; });
}

TEST(KeyLayout, RefusesMalformedLayouts) {
  // In order: a wrong root, no type, no width, a number with an exponent, a negative number, and a
  // number too large for 64 bits.
  const char* bad[] = {
      "<layout/>",
      "<keylayout><deck><key width=\"18\" height=\"40\" x=\"5\" y=\"5\"/></deck></keylayout>",
      "<keylayout><deck><key height=\"40\" x=\"5\" y=\"5\" type=\"ok\"/></deck></keylayout>",
      "<keylayout><deck><key width=\"1e3\" height=\"40\" x=\"5\" y=\"5\" type=\"ok\"/></deck>"
      "</keylayout>",
      "<keylayout><deck><key width=\"-4\" height=\"40\" x=\"5\" y=\"5\" type=\"ok\"/></deck>"
      "</keylayout>",
      "<keylayout><deck><key width=\"99999999999999999999\" height=\"40\" x=\"5\" y=\"5\" "
      "type=\"ok\"/></deck></keylayout>",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(KeyLayout::parse(rt::XmlDocument::parse(text)), rt::InvalidArgumentError);
  }
  const KeyLayout small = KeyLayout::parse(rt::XmlDocument::parse(
      "<keylayout><deck><key width=\"18\" height=\"40\" x=\"5\" y=\"5\" text=\"&amp;\" "
      "type=\"code\"/></deck><deck/></keylayout>"));
  // The empty second deck is kept, so a deck's index always equals its place in the file.
  ASSERT_EQ(small.decks.size(), 2u);
  ASSERT_EQ(small.decks[0].keys.size(), 1u);
  EXPECT_EQ(small.decks[0].keys[0].text, "&");
  // x 5 plus width 18.
  EXPECT_EQ(small.decks[0].keys[0].right(), 23);
}

TEST(KeyLayout, ShippedDecksShareOneGeometry) {
  const KeyLayout& layout = shipped();
  ASSERT_EQ(layout.decks.size(), 3u);
  // The letter deck has 10 + 9 + 9 + 5 keys; the other two have 10 + 10 + 9 + 5.
  const std::size_t counts[] = {33, 34, 34};
  for (std::size_t d = 0; d < 3; ++d) {
    SCOPED_TRACE("deck " + std::to_string(d + 1));
    const KeyLayout::Deck& deck = layout.decks[d];
    EXPECT_EQ(deck.keys.size(), counts[d]);
    // The minimums start high and the maximums at 0, so the first key replaces them all.
    std::int64_t left = 1000, right = 0, top = 1000, bottom = 0;
    std::set<std::tuple<std::int64_t, std::int64_t>> places;
    for (const Key& key : deck.keys) {
      EXPECT_EQ(key.height, 40);
      EXPECT_TRUE(std::find(std::begin(ROWS), std::end(ROWS), key.y) != std::end(ROWS)) << key.y;
      // insert() reports false in `second` when the same x and y are already in the set.
      EXPECT_TRUE(places.insert({key.x, key.y}).second) << "two keys at one place";
      left = std::min(left, key.x);
      right = std::max(right, key.right());
      top = std::min(top, key.y);
      bottom = std::max(bottom, key.bottom());
    }
    EXPECT_EQ(left, 5);
    // Three rows reach the same right edge: 5 + 19 * 9 + 18, 170 + 24 and 165 + 29 are all 194.
    EXPECT_EQ(right, 194);
    EXPECT_EQ(top, 5);
    EXPECT_EQ(bottom, 194);

    // Rows of character keys: ten at 5 + 19i; the letter deck's second row nine from 15.
    for (std::size_t r = 0; r < 2; ++r) {
      const std::vector<Key> keys = row(deck, r);
      // `d` and `r` count from 0, so this picks the second row of the letter deck. Its ninth key
      // starts at 15 + 19 * 8 = 167.
      const std::int64_t start = (d == 0 && r == 1) ? 15 : 5;
      ASSERT_EQ(keys.size(), (d == 0 && r == 1) ? 9u : 10u);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].x, start + 19 * static_cast<std::int64_t>(i));
        EXPECT_EQ(keys[i].width, 18);
      }
    }
    // Third row: a 24-wide key at 6, seven character keys at 34 + 19i, "delete" at 170.
    const std::vector<Key> third = row(deck, 2);
    // The size must hold before front(), back() and the indexes 1 to 7 are used.
    ASSERT_EQ(third.size(), 9u);
    EXPECT_EQ(third.front().type, d == 0 ? "shift" : "deckToggle");
    EXPECT_EQ(third.front().x, 6);
    EXPECT_EQ(third.front().width, 24);
    for (std::size_t i = 1; i <= 7; ++i) {
      // Index 0 is the wide key on the left, so the character keys count from 1: the seventh
      // starts at 34 + 19 * 6 = 148.
      EXPECT_EQ(third[i].x, 34 + 19 * static_cast<std::int64_t>(i - 1));
      EXPECT_EQ(third[i].width, 18);
    }
    EXPECT_EQ(third.back().type, "delete");
    EXPECT_EQ(third.back().x, 170);
    EXPECT_EQ(third.back().width, 24);
  }
}

TEST(KeyLayout, FourthRowIsTheSameOnEveryDeckButTheDeckSwitch) {
  struct Place {
    std::string type;
    std::int64_t x, width;
    std::string text;
  };
  for (std::size_t d = 0; d < 3; ++d) {
    SCOPED_TRACE("deck " + std::to_string(d + 1));
    // Only the second key depends on the deck: the letter deck leads to the digits, and both other
    // decks lead back to the letters.
    const std::vector<Place> expected = {{"cancel", 6, 24, ""},
                                         {d == 0 ? "numberToggle" : "alphaToggle", 33, 24, ""},
                                         {"space", 62, 77, ""},
                                         {"code", 143, 19, "."},
                                         {"ok", 165, 29, ""}};
    const std::vector<Key> keys = row(shipped().decks[d], 3);
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(expected[i].type);
      EXPECT_EQ(keys[i].type, expected[i].type);
      EXPECT_EQ(keys[i].x, expected[i].x);
      EXPECT_EQ(keys[i].width, expected[i].width);
      // An empty expected text matches a key with no text as well as one whose text is empty.
      EXPECT_EQ(keys[i].text.value_or(""), expected[i].text);
    }
  }
}

TEST(KeyLayout, LetterDeckHoldsEachLetterOnceAndNoDeckToggle) {
  const KeyLayout::Deck& deck = shipped().decks[0];
  std::map<std::string, int> letters;
  for (const Key& key : deck.keys) {
    // A letter key without text is counted under the empty string, which would show up as an entry
    // that is no letter.
    if (key.type == "alpha")
      ++letters[key.text.value_or("")];
  }
  // The size is checked before the loop below, because operator[] adds a missing letter with count
  // 0 and would change the size.
  ASSERT_EQ(letters.size(), 26u);
  for (char c = 'A'; c <= 'Z'; ++c)
    EXPECT_EQ(letters[std::string(1, c)], 1) << c;
  EXPECT_EQ(countOfType(deck, "deckToggle"), 0u);
  EXPECT_EQ(countOfType(deck, "alphaToggle"), 0u);
  EXPECT_EQ(countOfType(deck, "shift"), 1u);
  EXPECT_EQ(countOfType(deck, "numberToggle"), 1u);

  const std::vector<std::string> first = texts(row(deck, 0));
  const std::vector<std::string> third = texts(row(deck, 2));
  EXPECT_EQ(texts(row(deck, 1)),
            (std::vector<std::string>{"A", "S", "D", "F", "G", "H", "J", "K", "L"}));
  // QWERTY or QWERTZ: the sixth key of row 1 and the first letter of row 3 hold Y and Z.
  EXPECT_EQ(std::set<std::string>({first[5], third[1]}), (std::set<std::string>{"Y", "Z"}));
  // The two places that may differ are masked in copies, so the remaining keys can be compared
  // with one fixed list for either arrangement.
  std::vector<std::string> rest1 = first, rest3 = third;
  rest1[5] = rest3[1] = "?";
  EXPECT_EQ(rest1, (std::vector<std::string>{"Q", "W", "E", "R", "T", "?", "U", "I", "O", "P"}));
  EXPECT_EQ(rest3,
            (std::vector<std::string>{"<shift>", "?", "X", "C", "V", "B", "N", "M", "<delete>"}));
}

TEST(KeyLayout, SymbolDecksEnterTheirCharactersUnchanged) {
  struct Case {
    // Counted from 0, so 1 means the second deck.
    std::size_t deck;
    std::vector<std::string> rows[3];
  };
  const Case cases[] = {
      {1,
       {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
        {"@", "#", "%", "&", "*", "/", "-", "+", "(", ")"},
        {"<deckToggle>", "?", "!", "\"", "'", ":", ";", ",", "<delete>"}}},
      {2,
       {{"~", "=", "_", "<", ">", "{", "}", "[", "]", "|"},
        {"$", "€", "£", "¥", "¢", "￦", "§", "^", "'", "•"},
        {"<deckToggle>", "¿", "¡", "\\", "«", "»", "®", "©", "<delete>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("deck " + std::to_string(c.deck + 1));
    const KeyLayout::Deck& deck = shipped().decks[c.deck];
    // Only the first three rows are compared here; the fourth has its own test above.
    for (std::size_t r = 0; r < 3; ++r)
      EXPECT_EQ(texts(row(deck, r)), c.rows[r]) << "row " << r;
    // Any key that carries text must be of type "code", including the full stop in the fourth row.
    // A letter key here would fall under the letter rules instead of entering its text unchanged.
    for (const Key& key : deck.keys) {
      if (key.text) {
        EXPECT_EQ(key.type, "code") << *key.text;
      }
    }
    EXPECT_EQ(countOfType(deck, "shift"), 0u);
    EXPECT_EQ(countOfType(deck, "numberToggle"), 0u);
    EXPECT_EQ(countOfType(deck, "deckToggle"), 1u);
    EXPECT_EQ(countOfType(deck, "alphaToggle"), 1u);
  }
  // The full-width won sign, not the plain one.
  EXPECT_EQ(row(shipped().decks[2], 1)[5].text, "\xEF\xBF\xA6");

  // In the file, &, < and the double quote mark stand as XML escapes.
  const std::string text =
      ResourceReader(DWKIT_RESOURCE_DIR).readText("kiln/framework/mobilekeylayout.xml");
  // The search runs on the raw file text, since a parsed layout holds the decoded characters and
  // could not tell how they were written.
  for (const char* escaped : {"text=\"&amp;\"", "text=\"&lt;\"", "text=\"&quot;\""}) {
    EXPECT_NE(text.find(escaped), std::string::npos) << escaped;
  }
}

}  // namespace
}  // namespace dw::shell

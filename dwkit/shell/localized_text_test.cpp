/*
 * Pins down `parse` and `withLineBreaks` with tables of texts, each traced so that a failure names
 * its text. One table holds texts that must split, one holds texts that must be refused, and the
 * last covers line breaks.
 */
#include "dwkit/shell/localized_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dw::shell {
namespace {

TEST(LocalizedText, SplitsGroupKeyAndDefaultText) {
  struct Case {
    const char* text;
    const char* group;
    const char* key;
    const char* defaultText;
    bool leadingSlash;
  };
  const Case cases[] = {
      {"$$$/GxModel/Saturation=Saturation", "GxModel", "Saturation", "Saturation", false},
      // The default text may hold "/" and "=": only the first "=" splits.
      {"$$$/GxModel/DodgeBurn=Dodge/Burn", "GxModel", "DodgeBurn", "Dodge/Burn", false},
      {"$$$/Coachmarks/a=b=c", "Coachmarks", "a", "b=c", false},
      // A flare set's name: one more "/" in front, and a group that holds "/".
      {"/$$$/FlareSet/Name/Pictavo=Pictavo", "FlareSet/Name", "Pictavo", "Pictavo", true},
      {"$$$/Coachmarks/=Create a folder", "Coachmarks", "", "Create a folder", false},
      {"$$$/Coachmarks/Empty=", "Coachmarks", "Empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<LocalizedText> text = LocalizedText::parse(c.text);
    // Stops the test here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->group, c.group);
    EXPECT_EQ(text->key, c.key);
    EXPECT_EQ(text->defaultText, c.defaultText);
    EXPECT_EQ(text->leadingSlash, c.leadingSlash);
  }
}

// Each text breaks one rule: no marker at the very front, no "=", no "/" between group and key
// ("$$$/=x"), or an empty group ("$$$//key=x"). "//$$$/G/k=x" fails because a single leading "/"
// is removed.
TEST(LocalizedText, RefusesTextsNotOfTheForm) {
  for (const char* text : {"Saturation", "", "$$$/GxModel/Saturation", "$$$/Saturation", "$$$/=x",
                           "$$$//key=x", "//$$$/G/k=x", "$$/G/k=x", " $$$/G/k=x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(LocalizedText::parse(text).has_value());
  }
}

TEST(LocalizedText, TurnsLineBreakMarksIntoLineBreaks) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // Adjacent marks each give a break, and an unclosed mark stays as plain text.
  const Case cases[] = {
      {"Click here to #{lf}set stylus options", "Click here to \nset stylus options"},
      {"#{lf}a#{lf}#{lf}", "\na\n\n"},
      {"no mark", "no mark"},
      {"#{lf", "#{lf"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LocalizedText::withLineBreaks(c.text), c.shown);
  }
  // The mark in the key must not reach the shown text, which comes from the default text alone.
  EXPECT_EQ(LocalizedText::parse("$$$/G/a#{lf}b=c#{lf}d")->shownText(), "c\nd");
}

}  // namespace
}  // namespace dw::shell

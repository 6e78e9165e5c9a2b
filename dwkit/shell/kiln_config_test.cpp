/*
 * Checks the shipped configuration file entry by entry, then the rules for credentials, the GUID
 * form and the refusal of malformed documents. The credential cases set or clear the two
 * environment variables in nested blocks, and a guard object restores each one when its block
 * ends, so no case sees another's settings or those of the machine. Inline documents cover what
 * the shipped file does not contain.
 */
#include "dwkit/shell/kiln_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/shell/resource_reader.h"

namespace dw::shell {
namespace {

// Each call reads and parses the file again and returns a separate object.
KilnConfig shipped() {
  return KilnConfig::parse(ResourceReader(DWKIT_APP_DIR).readXml("KilnConfig.xml"));
}

// Sets or clears an environment variable for one test and puts the old state back.
class ScopedVariable {
 public:
  // A null `value` clears the variable, while an empty string would set it to empty.
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    // The old value is copied at once, because the text getenv points to may change when the
    // variable is set.
    if (const char* old = std::getenv(name))
      m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    // The optional keeps "was not set" apart from "was set to empty", so the exact earlier state
    // comes back.
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the callers pass string
  // constants.
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(KilnConfig, ShippedEntriesStandInOrder) {
  struct Case {
    const char* name;
    const char* value;
    bool isStatic;
    const char* version;  // "" for none
  };
  const Case expected[] = {
      {"supportedLanguages", "none", true, ""},
      {"useResourcePackage", "false", true, ""},
      {"language", "auto", false, "1"},
      {"zoom", "1", false, "1"},
      {"theme", "theme", false, "1"},
      {"ZID_clientID", "pvglidephone-droid", false, ""},
      // The secret is a deployment setting: the sources ship none.
      {"ZID_secret", "", false, ""},
      {"OEMApplication_ID", "com.orvell.pvglidephone", false, ""},
      {"OEMPresetUseStylusPressure", "false", false, ""},
  };
  const KilnConfig config = shipped();
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(config.entries().size(), std::size(expected));
  for (std::size_t i = 0; i < config.entries().size(); ++i) {
    const KilnConfig::Entry& entry = config.entries()[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.value, expected[i].value);
    EXPECT_EQ(entry.isStatic, expected[i].isStatic);
    // A missing version and an empty one both compare equal to "" here.
    EXPECT_EQ(entry.version.value_or(""), expected[i].version);
    // The addresses are compared, not the contents. As entry() returns the first match, a second
    // entry of the same name would fail here.
    EXPECT_EQ(config.entry(expected[i].name), &entry);
  }
  EXPECT_EQ(config.value("theme"), "theme");
  // A name that is absent gives no value at all, unlike ZID_secret, which is present with an empty
  // one.
  EXPECT_EQ(config.value("missing"), std::nullopt);
}

TEST(KilnConfig, LanguageListIsShownThoughItsValueIsNone) {
  const KilnConfig config = shipped();
  // The value "none" does not empty the list: the languages come from the child elements alone.
  EXPECT_EQ(config.value(KilnConfig::SUPPORTED_LANGUAGES), "none");
  const std::pair<const char*, const char*> expected[] = {
      {"en", "English"},  {"de", "Deutsch"}, {"es", "Español"},   {"fr", "Français"},
      {"it", "Italiano"}, {"ja", "日本語"},  {"pt", "Português"}, {"ru", "Русский"},
  };
  ASSERT_EQ(config.supportedLanguages().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(config.supportedLanguages()[i].id, expected[i].first);
    EXPECT_EQ(config.supportedLanguages()[i].name, expected[i].second);
  }
}

TEST(KilnConfig, ClientCredentialsComeFromTheFileOrTheEnvironment) {
  const char* guid = "0f3a9c2e-7b41-4d8e-a5c6-12ab34cd56ef";
  {
    // The variable is cleared explicitly, since the machine running the test may have it set and
    // the empty result below depends on its absence.
    ScopedVariable secret(KilnConfig::CLIENT_SECRET_VARIABLE, nullptr);
    ScopedVariable id(KilnConfig::CLIENT_ID_VARIABLE, "other-client");
    const KilnConfig config = shipped();
    EXPECT_EQ(config.clientSecret(), "");
    EXPECT_EQ(config.clientId(), "pvglidephone-droid");  // the file's value wins
  }
  {
    ScopedVariable secret(KilnConfig::CLIENT_SECRET_VARIABLE, guid);
    EXPECT_EQ(shipped().clientSecret(), guid);
  }
  {
    // Only the GUID form counts as a secret.
    ScopedVariable secret(KilnConfig::CLIENT_SECRET_VARIABLE, "not-a-secret");
    EXPECT_EQ(shipped().clientSecret(), "");
  }
  {
    // A packaged copy with the secret written in needs no environment.
    ScopedVariable secret(KilnConfig::CLIENT_SECRET_VARIABLE, nullptr);
    ScopedVariable id(KilnConfig::CLIENT_ID_VARIABLE, "deployed-client");
    // The two settings are resolved independently: the id is empty in this document and comes from
    // the environment, while the secret comes from the document.
    const KilnConfig packaged = KilnConfig::parse(rt::XmlDocument::parse(
        std::string("<configurations><configuration name=\"ZID_clientID\" value=\"\"/>"
                    "<configuration name=\"ZID_secret\" value=\"") +
        guid + "\"/></configurations>"));
    EXPECT_EQ(packaged.clientSecret(), guid);
    EXPECT_EQ(packaged.clientId(), "deployed-client");
  }
}

TEST(KilnConfig, RecognisesTheGuidForm) {
  struct Case {
    const char* text;
    bool guid;
  };
  // Letters of either case pass. The refused texts are an empty one, one of 35 and one of 37
  // characters, a digit where the first hyphen belongs (index 8), a "g" at index 7, and a braced
  // text that has the right length of 36 but fails at index 0.
  const Case cases[] = {
      {"0f3a9c2e-7b41-4d8e-a5c6-12ab34cd56ef", true},
      {"0F3A9C2E-7B41-4D8E-A5C6-12AB34CD56EF", true},
      {"", false},
      {"0f3a9c2e-7b41-4d8e-a5c6-12ab34cd56e", false},
      {"0f3a9c2e-7b41-4d8e-a5c6-12ab34cd56efa", false},
      {"0f3a9c2e17b41-4d8e-a5c6-12ab34cd56ef", false},
      {"0f3a9c2g-7b41-4d8e-a5c6-12ab34cd56ef", false},
      {"{f3a9c2e-7b41-4d8e-a5c6-12ab34cd56e}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KilnConfig::isGuid(c.text), c.guid);
  }
}

TEST(KilnConfig, RefusesMalformedConfigurations) {
  // In order: a wrong root, an entry without a name, an entry without a value, and a language
  // without a name.
  for (const char* text :
       {"<configuration name=\"a\" value=\"b\"/>",
        "<configurations><configuration value=\"b\"/></configurations>",
        "<configurations><configuration name=\"a\"/></configurations>",
        "<configurations><configuration name=\"supportedLanguages\" value=\"none\">"
        "<language id=\"en\"/></configuration></configurations>"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(KilnConfig::parse(rt::XmlDocument::parse(text)), rt::InvalidArgumentError);
  }
}

}  // namespace
}  // namespace dw::shell

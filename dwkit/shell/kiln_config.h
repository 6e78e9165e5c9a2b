// The framework configuration "KilnConfig.xml" at the app's top level: a `configurations` root
// of `configuration` entries, each with `name` and `value`, an optional `isStatic` ("true") and
// an optional `version` ("1"). The framework looks entries up by name. The "supportedLanguages"
// entry holds the offered languages as `language` children with `id` and `name`; its own value
// ("none") is not used.
//
// The identity-service client credentials are deployment settings. The shipped file leaves
// "ZID_secret" empty; a deployment writes the secret into the packaged copy, or supplies it
// (and, if it wants, another client id) in the environment variables named below, which fill
// what the file leaves empty. The secret is never logged, shown or put into an error message.
//
// clang-format off
//   dw::shell::KilnConfig config = dw::shell::KilnConfig::parse(reader.readXml("KilnConfig.xml"));
//   std::string language = config.value("language").value_or("auto");
// clang-format on
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/text/xml_document.h"

namespace dw::shell {

class KilnConfig {
 public:
  // Entry names the system relies on.
  static constexpr std::string_view SUPPORTED_LANGUAGES = "supportedLanguages";
  static constexpr std::string_view CLIENT_ID = "ZID_clientID";
  static constexpr std::string_view CLIENT_SECRET = "ZID_secret";
  // The environment variables that fill an empty client id or secret.
  static constexpr const char* CLIENT_ID_VARIABLE = "DWKIT_ZID_CLIENT_ID";
  static constexpr const char* CLIENT_SECRET_VARIABLE = "DWKIT_ZID_SECRET";

  struct Entry {
    std::string name;
    std::string value;
    bool isStatic = false;               // `isStatic` "true": a fixed entry
    std::optional<std::string> version;  // present on the entries that can change
  };
  struct Language {
    std::string id;
    std::string name;  // the language's own name for itself
  };

  // Reads a configuration document. Throws InvalidArgumentError when the root is not
  // `configurations` or an entry lacks `name` or `value`, or a language lacks `id` or `name`.
  static KilnConfig parse(const rt::XmlDocument& document);

  // The entries in file order.
  const std::vector<Entry>& entries() const { return m_entries; }
  // The first entry of that name, or null. The pointer lives as long as this object.
  const Entry* entry(std::string_view name) const;
  // The value of the first entry of that name.
  std::optional<std::string> value(std::string_view name) const;
  // The offered languages in file order, whatever the "supportedLanguages" value says.
  const std::vector<Language>& supportedLanguages() const { return m_languages; }

  // The identity-service client id: the file's value, or when that is empty the environment's
  // CLIENT_ID_VARIABLE; empty when neither has one.
  std::string clientId() const;
  // The identity-service client secret: the file's value, or when that is empty the
  // environment's CLIENT_SECRET_VARIABLE. Only a text of the GUID form (see isGuid) counts;
  // anything else gives empty. Never logged.
  std::string clientSecret() const;

  // True for a 36-character GUID text: hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by
  // hyphens.
  static bool isGuid(std::string_view text);

 private:
  std::string settingOrEnvironment(std::string_view name, const char* variable) const;

  std::vector<Entry> m_entries;
  std::vector<Language> m_languages;
};

}  // namespace dw::shell

/*
 * Reads the framework's configuration entries into a list in file order and answers lookups by
 * scanning it for the first matching name. The offered languages are gathered into their own list
 * during the same pass. The client id and secret share one rule, file first and environment
 * second, and the secret must also have the GUID form before it is handed out.
 */
#include "dwkit/shell/kiln_config.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "dwkit/runtime/platform/errors.h"

namespace dw::shell {

namespace {

// Only a missing attribute is refused; an empty one passes, which an unset secret in the file
// relies on. The message names the element and the attribute but never a value.
std::string required(const rt::XmlElement& element, std::string_view name) {
  std::optional<std::string> value = element.attribute(name);
  if (!value) {
    throw rt::InvalidArgumentError("Framework configuration: a " + element.name() +
                                   " element has no " + std::string(name) + ".");
  }
  return std::move(*value);
}

}  // namespace

KilnConfig KilnConfig::parse(const rt::XmlDocument& document) {
  const rt::XmlElement root = document.root();
  if (root.name() != "configurations") {
    throw rt::InvalidArgumentError(
        "Framework configuration: the root element is not configurations.");
  }
  KilnConfig config;
  for (const rt::XmlElement& element : root.children("configuration")) {
    Entry entry;
    entry.name = required(element, "name");
    entry.value = required(element, "value");
    // The comparison is exact, so "True" or "1" counts as not static.
    entry.isStatic = element.attributeOr("isStatic", "") == "true";
    entry.version = element.attribute("version");
    // Once languages have been read, a later entry of the same name adds none to them, though it
    // is still kept as an entry.
    if (entry.name == SUPPORTED_LANGUAGES && config.m_languages.empty()) {
      for (const rt::XmlElement& language : element.children("language")) {
        config.m_languages.push_back({required(language, "id"), required(language, "name")});
      }
    }
    // The entry is moved from here, so this must come after the checks that read its name.
    config.m_entries.push_back(std::move(entry));
  }
  return config;
}

const KilnConfig::Entry* KilnConfig::entry(std::string_view name) const {
  for (const Entry& candidate : m_entries) {
    if (candidate.name == name)
      return &candidate;
  }
  return nullptr;
}

std::optional<std::string> KilnConfig::value(std::string_view name) const {
  const Entry* found = entry(name);
  if (found == nullptr)
    return std::nullopt;
  return found->value;
}

std::string KilnConfig::settingOrEnvironment(std::string_view name, const char* variable) const {
  // A missing entry and an empty value are treated alike: both turn to the environment.
  std::string fromFile = value(name).value_or("");
  if (!fromFile.empty())
    return fromFile;
  // getenv gives null for an unset variable, and a string must not be built from null. The
  // variable is read on every call, not at parse time.
  const char* fromEnvironment = std::getenv(variable);
  return fromEnvironment == nullptr ? std::string() : std::string(fromEnvironment);
}

std::string KilnConfig::clientId() const {
  return settingOrEnvironment(CLIENT_ID, CLIENT_ID_VARIABLE);
}

std::string KilnConfig::clientSecret() const {
  // The form is checked after the source is chosen, so a malformed value in the file gives an
  // empty result and does not fall back to the environment.
  std::string secret = settingOrEnvironment(CLIENT_SECRET, CLIENT_SECRET_VARIABLE);
  return isGuid(secret) ? secret : std::string();
}

bool KilnConfig::isGuid(std::string_view text) {
  if (text.size() != 36)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23, and 32 digits
    // plus 4 hyphens make 36.
    const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
    // isxdigit is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (hyphenPlace ? c != '-' : std::isxdigit(c) == 0)
      return false;
  }
  return true;
}

}  // namespace dw::shell

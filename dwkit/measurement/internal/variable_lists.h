// The tracker's fixed name lists and the query keys of the account variables. Built once; the
// order of each list is the order of the request query. Not API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dw::measurement::internal {

// How the query builder treats an account variable beyond the plain "&key=value" pair.
enum class VariableRule {
  Plain,
  MigrationServer,        // vmf, left out under ssl when the secure server is set
  MigrationServerSecure,  // vmf, left out without ssl when the plain server is set
  LightOnly,              // sent only on light calls
  ContextData,            // nested group "c"
  LightData,              // nested group "mts", only when light profiles are retrieved
  Events,                 // merged with the extra events, events filter
  Products,               // merged with the product text
  Feeder,                 // never sent under its own name
  Hier,                   // cut to 255 characters
  Unescaped,              // "pev" keys: the value goes in unescaped
};

// The rule of account variable `name`.
VariableRule variableRule(std::string_view name);

struct VariableLists {
  std::vector<std::string> required;       // 26 names that always pass a variable filter
  std::vector<std::string> account;        // 199 account variables
  std::vector<std::string> lightRequired;  // 8 names that always pass a light filter
  std::vector<std::string> light;          // 158 variables of light calls
  std::vector<std::string> accountConfig;  // 23 configuration names
  // The query key of each name of `account` and `light`, position for position.
  std::vector<std::string> accountKeys;
  std::vector<std::string> lightKeys;
  // The rule of each name of `account` and `light`, position for position.
  std::vector<VariableRule> accountRules;
  std::vector<VariableRule> lightRules;
  // The names of `required` and `lightRequired` joined by ",".
  std::string requiredJoined;
  std::string lightRequiredJoined;
};

// The lists, built on first use.
const VariableLists& variableLists();

// The query key of an account variable ("prop7" gives "c7", "pageURL" gives "g"); any other name
// is its own key.
std::string queryKey(std::string_view name);

// The short key that the light-data group uses for a leaf named `name`: "xact", "ch" and "v0"
// for `transactionID`, `channel` and `campaign`, "c", "v", "l" or "h" and the number for prop,
// eVar, list and hier followed by a number; empty when the name has none.
std::string lightDataShortKey(std::string_view name);

// Whether `name` is hier followed by a number (its values are cut to 255 characters).
bool isHierName(std::string_view name);

}  // namespace dw::measurement::internal

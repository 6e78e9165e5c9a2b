#include "dwkit/measurement/internal/variable_lists.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dw::measurement::internal {

namespace {

// Fixed keys of the account variables that are not numbered families.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> FIXED_KEYS{{
    {"timestamp", "ts"},
    {"dynamicVariablePrefix", "D"},
    {"visitorID", "vid"},
    {"vmk", "vmt"},
    {"visitorMigrationKey", "vmt"},
    {"visitorMigrationServer", "vmf"},
    {"visitorMigrationServerSecure", "vmf"},
    {"charSet", "ce"},
    {"visitorNamespace", "ns"},
    {"cookieDomainPeriods", "cdp"},
    {"cookieLifetime", "cl"},
    {"pageName", "pageName"},
    {"pageURL", "g"},
    {"referrer", "r"},
    {"contextData", "c"},
    {"currencyCode", "cc"},
    {"lightProfileID", "mtp"},
    {"lightStoreForSeconds", "mtss"},
    {"lightIncrementBy", "mti"},
    {"retrieveLightProfiles", "mtsr"},
    {"deleteLightProfiles", "mtsd"},
    {"retrieveLightData", "mts"},
    {"variableProvider", "vvp"},
    {"channel", "ch"},
    {"transactionID", "xact"},
    {"campaign", "v0"},
    {"pe", "pe"},
}};

// The short letter of a numbered family name ("prop12" gives 'c' and "12"), or 0.
char familyLetter(std::string_view name, std::string_view& number) {
  static constexpr std::array<std::pair<std::string_view, char>, 4> FAMILIES{
      {{"prop", 'c'}, {"eVar", 'v'}, {"hier", 'h'}, {"list", 'l'}}};
  for (const auto& [family, letter] : FAMILIES) {
    if (name.size() > family.size() && name.substr(0, family.size()) == family) {
      std::string_view rest = name.substr(family.size());
      if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        number = rest;
        return letter;
      }
    }
  }
  return 0;
}

VariableLists build() {
  VariableLists l;
  l.required = {"timestamp",
                "dynamicVariablePrefix",
                "visitorID",
                "vmk",
                "visitorMigrationKey",
                "visitorMigrationServer",
                "visitorMigrationServerSecure",
                "charSet",
                "visitorNamespace",
                "cookieDomainPeriods",
                "cookieLifetime",
                "pageName",
                "pageURL",
                "referrer",
                "contextData",
                "currencyCode",
                "lightProfileID",
                "lightStoreForSeconds",
                "lightIncrementBy",
                "retrieveLightProfiles",
                "deleteLightProfiles",
                "retrieveLightData",
                "pe",
                "pev1",
                "pev2",
                "pev3"};
  l.account.assign(l.required.begin(), l.required.begin() + 22);
  for (const char* name : {"purchaseID", "variableProvider", "channel", "server", "pageType",
                           "transactionID", "campaign", "state", "zip", "events", "events2",
                           "eventList", "products", "productList", "qjx"}) {
    l.account.emplace_back(name);
  }
  for (int i = 1; i <= 75; ++i) {
    l.account.push_back("prop" + std::to_string(i));
    l.account.push_back("eVar" + std::to_string(i));
  }
  for (int i = 1; i <= 5; ++i)
    l.account.push_back("hier" + std::to_string(i));
  for (int i = 1; i <= 3; ++i)
    l.account.push_back("list" + std::to_string(i));
  for (const char* name : {"pe", "pev1", "pev2", "pev3"})
    l.account.emplace_back(name);

  l.lightRequired = {"charSet",     "visitorNamespace", "cookieDomainPeriods",  "cookieLifetime",
                     "contextData", "lightProfileID",   "lightStoreForSeconds", "lightIncrementBy"};
  l.light = l.lightRequired;
  for (int i = 1; i <= 75; ++i) {
    l.light.push_back("prop" + std::to_string(i));
    l.light.push_back("eVar" + std::to_string(i));
  }

  l.accountConfig = {"account",
                     "configURL",
                     "bindable",
                     "linkObject",
                     "linkURL",
                     "linkName",
                     "linkType",
                     "trackDownloadLinks",
                     "trackExternalLinks",
                     "trackClickMap",
                     "linkLeaveQueryString",
                     "linkTrackVars",
                     "linkTrackEvents",
                     "trackingServer",
                     "trackingServerSecure",
                     "dc",
                     "lightTrackVars",
                     "movieID",
                     "autoTrack",
                     "delayTracking",
                     "trackLocal",
                     "debugTracking",
                     "trackOnLoad"};

  for (const std::string& name : l.account)
    l.accountKeys.push_back(queryKey(name));
  for (const std::string& name : l.light)
    l.lightKeys.push_back(queryKey(name));
  for (const std::string& name : l.account)
    l.accountRules.push_back(variableRule(name));
  for (const std::string& name : l.light)
    l.lightRules.push_back(variableRule(name));
  for (const std::string& name : l.required) {
    if (!l.requiredJoined.empty())
      l.requiredJoined += ',';
    l.requiredJoined += name;
  }
  for (const std::string& name : l.lightRequired) {
    if (!l.lightRequiredJoined.empty())
      l.lightRequiredJoined += ',';
    l.lightRequiredJoined += name;
  }
  return l;
}

}  // namespace

const VariableLists& variableLists() {
  static const VariableLists s_lists = build();
  return s_lists;
}

std::string queryKey(std::string_view name) {
  for (const auto& [variable, key] : FIXED_KEYS) {
    if (variable == name)
      return std::string(key);
  }
  std::string_view number;
  if (char letter = familyLetter(name, number))
    return letter + std::string(number);
  return std::string(name);
}

std::string lightDataShortKey(std::string_view name) {
  if (name == "transactionID")
    return "xact";
  if (name == "channel")
    return "ch";
  if (name == "campaign")
    return "v0";
  std::string_view number;
  if (char letter = familyLetter(name, number))
    return letter + std::string(number);
  return {};
}

VariableRule variableRule(std::string_view name) {
  if (name == "visitorMigrationServer")
    return VariableRule::MigrationServer;
  if (name == "visitorMigrationServerSecure")
    return VariableRule::MigrationServerSecure;
  if (name == "lightStoreForSeconds" || name == "lightIncrementBy")
    return VariableRule::LightOnly;
  if (name == "contextData")
    return VariableRule::ContextData;
  if (name == "retrieveLightData")
    return VariableRule::LightData;
  if (name == "events")
    return VariableRule::Events;
  if (name == "products")
    return VariableRule::Products;
  if (name == "events2" || name == "eventList" || name == "productList") {
    return VariableRule::Feeder;
  }
  if (isHierName(name))
    return VariableRule::Hier;
  if (queryKey(name).starts_with("pev"))
    return VariableRule::Unescaped;
  return VariableRule::Plain;
}

bool isHierName(std::string_view name) {
  std::string_view number;
  return familyLetter(name, number) == 'h';
}

}  // namespace dw::measurement::internal

#include "dwkit/standins/kiln_classes.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/standins/standin_observer.h"

namespace dw::standins {
namespace {

std::map<std::string, KilnClasses::ClassEntry, std::less<>>& registry() {
  static std::map<std::string, KilnClasses::ClassEntry, std::less<>> s_registry;
  return s_registry;
}

std::string lowerCased(std::string_view id) {
  std::string lower(id);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

void KilnClasses::registerClass(std::string_view id, ClassEntry entry) {
  internal::reportCall({.name = "KilnClasses.registerClass", .text = std::string(id)});
  if (id.empty()) {
    throw rt::InvalidArgumentError("Class id is empty.");
  }
  if (!entry.make) {
    throw rt::InvalidArgumentError("Class has no maker.");
  }
  registry().insert_or_assign(lowerCased(id), std::move(entry));
}

std::optional<KilnClasses::ClassEntry> KilnClasses::getClass(std::string_view id) {
  auto it = registry().find(lowerCased(id));
  if (it == registry().end()) {
    return std::nullopt;
  }
  return it->second;
}

void KilnClasses::clear() {
  registry().clear();
}

}  // namespace dw::standins

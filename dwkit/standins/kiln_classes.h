// Stand-in for the interface framework's class registry: maps a lower-case text id to a class,
// that is, a way of making instances of it. Ids are matched without regard to case (they are
// stored lower-cased); registering an id again replaces its class.
//
// clang-format off
//   KilnClasses::registerClass("gxburrowhandler", KilnClasses::classOf<GxBurrowHandler>());
//   auto handler = KilnClasses::getClass("gxburrowhandler")->make();
// clang-format on
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

namespace dw::standins {

class KilnClasses {
 public:
  // A registered class: its C++ type, for checks, and the way to make an instance.
  struct ClassEntry {
    std::type_index type;
    std::function<std::shared_ptr<void>()> make;
  };

  // The entry of a default-constructible class `T`.
  template <class T>
  static ClassEntry classOf() {
    return ClassEntry{typeid(T),
                      [] { return std::static_pointer_cast<void>(std::make_shared<T>()); }};
  }

  // Maps `id` to `entry`. Reports "KilnClasses.registerClass" with the id as given before the
  // entry is stored. Throws InvalidArgumentError for an empty id or an entry without a maker.
  static void registerClass(std::string_view id, ClassEntry entry);

  // The class registered under `id`, or nothing.
  static std::optional<ClassEntry> getClass(std::string_view id);

  // Whether `id` yields the class `T`.
  template <class T>
  static bool yields(std::string_view id) {
    auto entry = getClass(id);
    return entry && entry->type == std::type_index(typeid(T));
  }

  // Forgets every class. For tests only (through resetStandinsForTesting).
  static void clear();
};

}  // namespace dw::standins

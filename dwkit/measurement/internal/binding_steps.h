// The steps of a binding path ("{s.f(1,2).g}", "{items[2]}") and the nodes a walk over them
// visits: plain values, the tracker, its modules and callable members. Not API.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dwkit/runtime/text/value.h"

namespace dw::measurement {
class TallymeterModule;
}

namespace dw::measurement::internal {

struct BindingStep {
  enum class Kind { Name, Index, Arguments };
  Kind kind = Kind::Name;
  std::string name;               // Name
  std::size_t index = 0;          // Index
  std::vector<std::string> args;  // Arguments, as texts

  // The step as the one argument of a method call: a text, a number or a list of texts.
  rt::Value asArgument() const;
};

// Whether `text` is a binding: longer than two characters, "{" first and "}" last.
bool isBindingText(std::string_view text);

// The steps of the binding `text` (with its braces); absent when a "[" is not followed by a
// digit, which makes the whole binding yield absent.
std::optional<std::vector<BindingStep>> splitBinding(std::string_view text);

struct WalkNode {
  enum class Kind { Absent, Value, Tracker, Module, Callable };
  Kind kind = Kind::Absent;
  rt::Value value;                     // Value
  TallymeterModule* module = nullptr;  // Module; for Callable: the owning module, or null for
                                       // the tracker
  std::shared_ptr<rt::ValueObject> object;  // for Callable: the owning outside object, if any
  std::string method;                       // Callable

  static WalkNode ofValue(rt::Value v);
};

// Splits `text` at `separator`; an empty text gives one empty piece.
std::vector<std::string> splitText(std::string_view text, char separator);

}  // namespace dw::measurement::internal

// What the tracker needs of the modules it owns (the media module under "Media", the click-map
// module under "ClickMap"): a module takes override tables of its own settings, answers member
// reads and method calls by name for bindings and the host's call bridge, and re-runs the effect
// of its `autoTrack` setting when the tracker updates its modules.
//
// clang-format off
//   class MyModule : public dw::measurement::TallymeterModule { ... };
//   tracker.setModule("Media", std::make_unique<MyModule>(tracker));
// clang-format on
//
// The tracker owns its modules and outlives none of them; a module may keep a reference to the
// tracker that owns it. Everything runs on the loop thread.
#pragma once

#include <string_view>

#include "dwkit/runtime/text/value.h"

namespace dw::measurement {

class TallymeterModule {
 public:
  virtual ~TallymeterModule() = default;

  // Applies a table of the module's settings; the table may be changed in place (flags
  // converted and the like). May call back into the tracker.
  virtual void variableOverridesApply(rt::Value& settings) = 0;

  // Assigns the module's `autoTrack` its own current value so that its assignment effect runs
  // again. Does nothing by default.
  virtual void refreshAutoTrack() {}

  // The tracker lets the module go: it must stop everything it started (its callbacks may run
  // no more), and it is destroyed on a later loop turn. Does nothing by default.
  virtual void detach() {}

  // The value of the module's member `name`; absent when it has none.
  virtual rt::Value member(std::string_view name) const;

  // Whether the module has a method `name` that `callMethod` can run.
  virtual bool hasMethod(std::string_view name) const;

  // Runs method `name` with `args` and gives its result (absent for none). Called only for
  // names that `hasMethod` accepts. May throw; the tracker contains what it throws.
  virtual rt::Value callMethod(std::string_view name, const rt::Value::Array& args);
};

}  // namespace dw::measurement

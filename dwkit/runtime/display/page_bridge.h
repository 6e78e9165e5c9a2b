// The web-page bridge: when the app runs inside a web page, the page's script and the app can
// call each other. The app calls a page function by name, and offers callbacks under names that
// the page's script may call. Phones have no page, so the runtime has no bridge by default
// (`Runtime::pageBridge()` is null); a host that embeds the app in a page installs one.
//
// clang-format off
//   if (auto& page = dw::rt::Runtime::current().pageBridge()) {
//     page->addCallback("s_getMovieID",
//                       [](const dw::rt::Value::Array&) { return dw::rt::Value("viewer"); });
//   }
// clang-format on
//
// Names and values cross the bridge as data: an implementation hands function names, arguments
// and results to the page as values of the page's own types, and never builds script text out
// of them. Loop thread only.
#pragma once

#include <functional>
#include <string>

#include "dwkit/runtime/text/value.h"

namespace dw::rt {

class PageBridge {
 public:
  // A callback offered to the page: called with the page's arguments, it gives the answer.
  using Callback = std::function<Value(const Value::Array& args)>;

  virtual ~PageBridge() = default;

  // Calls the page function `function` with `args` and gives its result (null for none).
  // Throws IoError when the page cannot be reached or the function fails.
  virtual Value call(const std::string& function, const Value::Array& args) = 0;

  // Offers `callback` to the page under `name`, replacing an earlier one of that name. The
  // bridge owns the callback until it goes. Throws IoError when the page refuses it. Never
  // calls back before it returns.
  virtual void addCallback(const std::string& name, Callback callback) = 0;
};

}  // namespace dw::rt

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
//
// Besides calls, the page answers three questions of its own: its location, its referrer and a
// line for its console. A bridge that cannot answer them keeps the defaults (no answer).
#pragma once

#include <functional>
#include <optional>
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

  // The page's location, or absent when the page cannot tell.
  virtual std::optional<std::string> location() { return std::nullopt; }

  // The referrer of the outermost window of the page's own host: starting at the page's window,
  // the page moves up to each parent window whose location exists, differs from the ones seen
  // and has the same host, and gives that window's document referrer (empty when it has no
  // document). Absent when the page cannot tell.
  virtual std::optional<std::string> referrer() { return std::nullopt; }

  // Writes `text` to the page's console as it is (line breaks and quotes included: it crosses
  // as data). Throws IoError when the page cannot take it. Does nothing by default.
  virtual void consoleLog(const std::string& text) { (void)text; }
};

}  // namespace dw::rt

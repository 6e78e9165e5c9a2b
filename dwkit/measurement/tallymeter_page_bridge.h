// The web-page bridge: when the host movie runs inside a web page, it gives the tracker the
// page's location and referrer and takes debug lines for the page's console. On the phone there
// is no page, so the tracker has no bridge by default and every page call yields nothing; a host
// that embeds the app in a page installs one with `Tallymeter::setPageBridge`.
//
// Each call yields absent when the page cannot answer; nothing here throws to the tracker (a
// throwing bridge is treated as absent). Loop thread only.
#pragma once

#include <optional>
#include <string>

namespace dw::measurement {

class TallymeterPageBridge {
 public:
  virtual ~TallymeterPageBridge() = default;

  // The page's location, or absent.
  virtual std::optional<std::string> location() = 0;

  // The referrer of the outermost window of the page's own host: the page walks up its parent
  // windows while each parent has a location of the same host that differs from the ones seen,
  // and gives that window's document referrer (empty when it has no document). Absent when the
  // page cannot answer.
  virtual std::optional<std::string> referrer() = 0;

  // Writes `line` to the page's console. `line` comes ready for a script string: line breaks as
  // a backslash and "n", double quotes preceded by a backslash.
  virtual void consoleLog(const std::string& line) = 0;
};

}  // namespace dw::measurement

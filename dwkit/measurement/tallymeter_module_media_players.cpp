#include "dwkit/measurement/tallymeter_module_media_players.h"

#include <exception>
#include <utility>

namespace dw::measurement {

namespace {

MediaStreamMonitor::Factory& factory() {
  static MediaStreamMonitor::Factory s_factory;
  return s_factory;
}

}  // namespace

std::shared_ptr<MediaStreamMonitor> MediaStreamMonitor::create() {
  if (!factory())
    return nullptr;
  // A copy: the factory may replace itself.
  Factory make = factory();
  try {
    return make();
  } catch (const std::exception&) {
    return nullptr;  // a monitor that cannot be made leaves the display-tree search in force
  }
}

void MediaStreamMonitor::setFactory(Factory f) {
  factory() = std::move(f);
}

}  // namespace dw::measurement

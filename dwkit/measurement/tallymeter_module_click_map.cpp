#include "dwkit/measurement/tallymeter_module_click_map.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "dwkit/measurement/internal/text_forms.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/events/mouse_event.h"
#include "dwkit/runtime/display/page_bridge.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/display/stage.h"

namespace dw::measurement {

namespace {

using Answer = std::string (Tallymeter_Module_ClickMap::*)() const;

// The page callbacks in the order they are offered.
const std::pair<const char*, Answer> PAGE_CALLBACKS[] = {
    {"s_getDOMIndex", &Tallymeter_Module_ClickMap::getDOMIndex},
    {"s_getTrackClickMap", &Tallymeter_Module_ClickMap::getTrackClickMap},
    {"s_getAccount", &Tallymeter_Module_ClickMap::getAccount},
    {"s_getPageName", &Tallymeter_Module_ClickMap::getPageName},
    {"s_getPageURL", &Tallymeter_Module_ClickMap::getPageURL},
    {"s_getMovieID", &Tallymeter_Module_ClickMap::getMovieID},
    {"s_getVersion", &Tallymeter_Module_ClickMap::getVersion},
    {"s_getCharSet", &Tallymeter_Module_ClickMap::getCharSet},
    {"s_getZVMURL", &Tallymeter_Module_ClickMap::getZVMURL},
};

// The text form of a setting; the empty text when it is absent.
std::string settingText(const rt::Value& value) {
  return value.isNull() ? std::string() : value.toString();
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The largest magnitude the index writes: node positions come from outside, and beyond 2^53
// whole numbers are no longer exact anyway.
constexpr double INDEX_LIMIT = 9007199254740992.0;

// A whole number for the index: NaN counts as 0 and what lies beyond the limit (infinities
// included) is clamped to it, so no conversion leaves the range of the result.
long long wholeNumber(double v) {
  if (std::isnan(v))
    return 0;
  return static_cast<long long>(std::clamp(v, -INDEX_LIMIT, INDEX_LIMIT));
}

// Whole numbers of the index: positions to the nearest, halves upward; sizes upward.
long long roundPosition(double v) {
  return wholeNumber(std::floor(v + 0.5));
}
long long roundSize(double v) {
  return wholeNumber(std::ceil(v));
}

}  // namespace

Tallymeter_Module_ClickMap::Tallymeter_Module_ClickMap(Tallymeter& tracker)
    : m_tracker(tracker) {
  m_addedListener = rt::makeListener(m_life.bind([this](const rt::EventPtr&) { onAdded(); }));
  m_clickListener =
      rt::makeListener(m_life.bind([this](const rt::EventPtr& event) { onMouseClick(event); }));
  m_tracker.displayEvents().addEventListener(rt::DisplayObjectContainer::ADDED, m_addedListener,
                                             false, 0, true);
  registerPageCallbacks();
}

// Both registrations (the tracker's "added", the root's clicks) are weak: they lapse with the
// listeners, so nothing of the tracker is touched here.
Tallymeter_Module_ClickMap::~Tallymeter_Module_ClickMap() = default;

void Tallymeter_Module_ClickMap::registerPageCallbacks() {
  if (!rt::Runtime::isInstalled())
    return;
  const std::shared_ptr<rt::PageBridge>& page = rt::Runtime::current().pageBridge();
  if (!page)
    return;
  try {
    for (const auto& entry : PAGE_CALLBACKS) {
      Answer answer = entry.second;
      page->addCallback(entry.first,
                        m_life.bind([this, answer](const rt::Value::Array&) -> rt::Value {
                          try {
                            return rt::Value((this->*answer)());
                          } catch (const std::exception&) {
                            // The page gets no answer; nothing reaches its script as an error.
                            return {};
                          }
                        }));
    }
  } catch (const std::exception&) {
    // The page refused a callback: the ones offered before it stay, the rest are not offered.
  }
}

void Tallymeter_Module_ClickMap::variableOverridesApply(rt::Value&) {}

void Tallymeter_Module_ClickMap::retire() {
  // Clicks and page callbacks already bound do nothing from now on.
  m_life.renew();
  // Both registrations are weak: they lapse with their handles.
  m_addedListener.reset();
  m_clickListener.reset();
}

// --- click capture ----------------------------------------------------------------------------

void Tallymeter_Module_ClickMap::onAdded() {
  rt::DisplayObject* root = m_tracker.root();
  root->displayEvents().addEventListener(rt::MouseEvent::CLICK, m_clickListener, true, 0, true);
}

void Tallymeter_Module_ClickMap::onMouseClick(const rt::EventPtr& event) {
  try {
    const auto* click = dynamic_cast<const rt::MouseEvent*>(event.get());
    if (click && click->object())
      sendClickMapEvent(*click->object());
  } catch (...) {
    // A click never fails towards the runtime; this one has no further effect.
  }
}

void Tallymeter_Module_ClickMap::sendClickMapEvent(const rt::DisplayObject& object) {
  const std::string host = m_tracker.getMovieURL();
  if (Tallymeter::isSet(m_tracker.get("trackClickMap")))
    m_tracker.set("objectID", getObjectID(&object));
  if (Tallymeter::isSet(m_tracker.get("autoTrack"))) {
    std::string linkText = host.substr(0, host.find('?'));
    linkText = internal::lastCharacters(linkText, LINK_TEXT_LIMIT);
    m_tracker.trackLink(rt::Value(host), rt::Value("o"),
                        rt::Value(std::string(AUTO_TRACK_PREFIX) + linkText));
  }
}

// --- identifiers ------------------------------------------------------------------------------

rt::DisplayObject* Tallymeter_Module_ClickMap::movie() const {
  return m_tracker.movieObject();
}

std::string Tallymeter_Module_ClickMap::getFullPath(const rt::DisplayObject& object) const {
  std::vector<const std::string*> names;
  for (const rt::DisplayObject* at = &object; at->parent() != nullptr; at = at->parent())
    names.push_back(&at->name());
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty() || it != names.rbegin())
      path += '.';
    path += **it;
  }
  if (endsWith(path, ".frs") || endsWith(path, ".fds"))
    path.resize(path.size() - 4);
  return path;
}

std::string Tallymeter_Module_ClickMap::getObjectID(const rt::DisplayObject* object) const {
  if (object == nullptr)
    return {};
  std::string path = getFullPath(*object);
  if (path.empty())
    return path;
  return getMovieID() + ":" + path;
}

std::string Tallymeter_Module_ClickMap::getMovieID() const {
  if (const rt::Value& id = m_tracker.get("movieID"); Tallymeter::isSet(id))
    return id.toString();
  std::string id;
  const std::string url = getZVMURL();
  if (!url.empty()) {
    std::size_t slash = url.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = url.rfind('.');
    std::size_t end = dot == std::string::npos ? url.size() : dot;
    if (end > start)
      id = url.substr(start, end - start);
  }
  return id.empty() ? MOVIE_ID_UNDEFINED : id;
}

std::string Tallymeter_Module_ClickMap::getZVMURL() const {
  return m_tracker.movieAddress();
}

// --- page answers -----------------------------------------------------------------------------

std::string Tallymeter_Module_ClickMap::getTrackClickMap() const {
  return Tallymeter::isSet(m_tracker.get("trackClickMap")) ? "true" : "false";
}
std::string Tallymeter_Module_ClickMap::getAccount() const {
  return settingText(m_tracker.get("account"));
}
std::string Tallymeter_Module_ClickMap::getPageName() const {
  return settingText(m_tracker.get("pageName"));
}
std::string Tallymeter_Module_ClickMap::getPageURL() const {
  return settingText(m_tracker.get("pageURL"));
}
std::string Tallymeter_Module_ClickMap::getVersion() const {
  return settingText(m_tracker.get("version"));
}
std::string Tallymeter_Module_ClickMap::getCharSet() const {
  return settingText(m_tracker.get("charSet"));
}

// --- geometry index ---------------------------------------------------------------------------

std::string Tallymeter_Module_ClickMap::getIndex() const {
  rt::DisplayObject* top = movie();
  if (top == nullptr)
    return {};
  const rt::Stage* stage = top->stage();
  std::string out = std::to_string(stage ? stage->stageWidth() : 0) + "," +
                    std::to_string(stage ? stage->stageHeight() : 0);
  if (const auto* container = dynamic_cast<const rt::DisplayObjectContainer*>(top))
    indexChildren(*container, out);
  return out;
}

void Tallymeter_Module_ClickMap::indexChildren(const rt::DisplayObjectContainer& container,
                                               std::string& out) const {
  for (std::size_t i = 0; i < container.numChildren(); ++i) {
    // Held for the walk: measuring moves nodes, and nothing else may free them meanwhile.
    std::shared_ptr<rt::DisplayObject> child = container.getChildAt(i);
    if (!child)
      continue;
    out += '|';
    out += getDOMID(*child);
    if (const auto* inner = dynamic_cast<const rt::DisplayObjectContainer*>(child.get()))
      indexChildren(*inner, out);
  }
}

std::string Tallymeter_Module_ClickMap::getDOMID(rt::DisplayObject& node) const {
  Geometry g = getGeom(node);
  return getFullPath(node) + "," + std::to_string(g.x) + "," + std::to_string(g.y) + "," +
         std::to_string(g.w) + "," + std::to_string(g.h);
}

// Plain stage coordinates: the conversion from the parent's coordinates already carries every
// ancestor's offset, so nothing of the parent's own geometry is added again.
Tallymeter_Module_ClickMap::Geometry Tallymeter_Module_ClickMap::getGeom(rt::DisplayObject& node) {
  rt::DisplayObjectContainer* parent = node.parent();
  if (parent == nullptr)
    return {};
  double x, y, w, h;
  const double width = node.width();
  const double height = node.height();
  if (width != 0 && height != 0) {
    rt::Point at = parent->localToGlobal({node.x(), node.y()});
    x = at.x;
    y = at.y;
    w = width;
    h = height;
  } else {
    // Measure by moving: how far the parent's bounds follow the node to their corners shows
    // where the node's own extent begins and ends.
    const rt::Rectangle base = parent->getBounds(parent);
    const double px = node.x();
    const double py = node.y();
    node.setX(base.left());
    node.setY(base.top());
    const rt::Rectangle low = parent->getBounds(parent);
    node.setX(base.right());
    node.setY(base.bottom());
    const rt::Rectangle high = parent->getBounds(parent);
    node.setX(px);
    node.setY(py);
    rt::Point topLeft =
        parent->localToGlobal({px + low.left() - base.left(), py + low.top() - base.top()});
    rt::Point bottomRight = parent->localToGlobal(
        {px + high.right() - base.right(), py + high.bottom() - base.bottom()});
    x = topLeft.x;
    y = topLeft.y;
    w = bottomRight.x - topLeft.x;
    h = bottomRight.y - topLeft.y;
  }
  return {roundPosition(x), roundPosition(y), roundSize(w), roundSize(h)};
}

}  // namespace dw::measurement

// The click-map module of the tracker: it records which display object the user clicked and,
// when the host runs inside a web page, tells the page's click-map overlay where every display
// object of the movie lies.
//
// clang-format off
//   auto s = std::make_shared<dw::measurement::Tallymeter>();
//   s->setModule("ClickMap", std::make_unique<Tallymeter_Module_ClickMap>(*s));
//   root->addChild(s);          // from now on clicks on root and below are captured
//   s->set("trackClickMap", true);
//   stage->click(*play);        // s->get("objectID") == "viewer:root1.menu.play"
// clang-format on
//
// Object ids: the movie id, ":" and the display path (the names from the node below the top of
// the tree down to the object, joined by "."). The geometry index reads the tree of the
// tracker's movie (`Tallymeter::movieObject`: the root of the display tree that holds the
// tracker, unless the host set another); the movie address is the tracker's
// (`Tallymeter::movieAddress`).
//
// On each click the module sets the tracker's `objectID` (under `trackClickMap`) and, under the
// tracker's `autoTrack`, sends a link-tracking call through the tracker's `trackLink`. Nothing a
// click step throws reaches the runtime.
//
// When the runtime has a web-page bridge at construction, nine callbacks are offered to the page
// ("s_getDOMIndex", "s_getTrackClickMap", "s_getAccount", "s_getPageName", "s_getPageURL",
// "s_getMovieID", "s_getVersion", "s_getCharSet", "s_getZVMURL"); each answers a text, as data.
// Without a bridge (a phone) none is offered and the geometry index is never built.
//
// The tracker owns the module. Callbacks held by the tracker's root and by the page bridge do
// nothing once the module is detached or gone; the module's destruction does not touch the
// tracker (a module let go dies on a later loop turn, perhaps after its tracker). Loop thread
// only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "dwkit/measurement/tallymeter_module.h"
#include "dwkit/runtime/display/display_object.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/loop/life_guard.h"

namespace dw::rt {
class DisplayObjectContainer;
}

namespace dw::measurement {

class Tallymeter;

class Tallymeter_Module_ClickMap final : public TallymeterModule {
 public:
  // The start of every automatic link name.
  static constexpr const char* AUTO_TRACK_PREFIX = "Tallymeter.AutoTrack:";
  // How many characters of the host address the automatic link name keeps (with the prefix's 21
  // at most 98, within the tracker's budget of 100).
  static constexpr std::size_t LINK_TEXT_LIMIT = 77;
  // The movie id when neither `movieID` nor the movie address give one.
  static constexpr const char* MOVIE_ID_UNDEFINED = "movieID undefined";

  // Holds `tracker` (which must outlive the module), listens weakly to its display notice
  // "added", and offers the page callbacks when the runtime has a page bridge (a failing
  // registration ends the registering silently; earlier callbacks stay). Calls nothing back.
  explicit Tallymeter_Module_ClickMap(Tallymeter& tracker);
  ~Tallymeter_Module_ClickMap() override;

  // The object id of `object`: the movie id, ":" and its display path; the empty text for an
  // object without a parent (or null).
  std::string getObjectID(const rt::DisplayObject* object) const;
  // The tracker's `movieID` when set; otherwise the file name of the movie address without its
  // extension; otherwise "movieID undefined". Never empty.
  std::string getMovieID() const;
  // The movie address (`Tallymeter::movieAddress`): the movie's loading-information URL, else
  // its "_url" member, else the empty text. Never asks the page.
  std::string getZVMURL() const;

  // The geometry index: the stage width and height of the movie, then for every display node
  // below the movie, depth first, "|" with its display path, x, y, w and h (stage coordinates,
  // whole numbers). The empty text without a movie that is a display object.
  std::string getIndex() const;

  // The page callbacks' answers, read from the tracker at the time of the call.
  std::string getDOMIndex() const { return getIndex(); }
  std::string getTrackClickMap() const;  // "true" or "false"
  std::string getAccount() const;
  std::string getPageName() const;
  std::string getPageURL() const;
  std::string getVersion() const;
  std::string getCharSet() const;

  // The click map has no settings of its own: override tables are ignored.
  void variableOverridesApply(rt::Value& settings) override;
  // Stops capturing clicks and hearing the tracker's "added" notice.
  void retire() override;

 private:
  // A node's geometry in stage coordinates, rounded.
  struct Geometry {
    long long x = 0;
    long long y = 0;
    long long w = 0;
    long long h = 0;
  };

  // The tracker's movie as a display object, or null (none, a table, or one that is gone).
  rt::DisplayObject* movie() const;
  std::string getFullPath(const rt::DisplayObject& object) const;
  void onAdded();
  void onMouseClick(const rt::EventPtr& event);
  void sendClickMapEvent(const rt::DisplayObject& object);
  void registerPageCallbacks();
  void indexChildren(const rt::DisplayObjectContainer& container, std::string& out) const;
  std::string getDOMID(rt::DisplayObject& node) const;
  static Geometry getGeom(rt::DisplayObject& node);

  Tallymeter& m_tracker;
  rt::ListenerHandle m_addedListener;
  rt::ListenerHandle m_clickListener;
  // Callbacks kept elsewhere (the root's click listener, the page callbacks) are bound to it.
  // Last member: it dies first.
  rt::LifeGuard m_life;
};

}  // namespace dw::measurement

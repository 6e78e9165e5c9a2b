#include "dwkit/measurement/tallymeter_module_click_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/measurement/testing/tallymeter_test_support.h"
#include "dwkit/measurement/internal/text_forms.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/display/stage.h"
#include "dwkit/runtime/images/loader_info.h"
#include "dwkit/runtime/testing/scripted_page_bridge.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::measurement {
namespace {

using internal::table;
using rt::Value;

constexpr const char* MOVIE_URL = "http://apps.example.test/media/viewer.bin";

template <class T = rt::DisplayObjectContainer>
std::shared_ptr<T> node(const char* name, double x = 0, double y = 0, double w = 0, double h = 0) {
  auto object = std::make_shared<T>();
  object->setName(name);
  object->setX(x);
  object->setY(y);
  object->setContentSize(w, h);
  return object;
}

// A stage of 800 by 600 whose root root1 holds menu (holding play) and the tracker "s", which
// has its click-map module. `page` is the runtime's page bridge when `withPage`.
class ClickMapTest : public ::testing::Test {
 protected:
  explicit ClickMapTest(bool withPage = false) {
    if (withPage) {
      page = std::make_shared<rt::testing::ScriptedPageBridge>();
      rt.runtime().setPageBridge(page);
    }
    s = std::make_shared<Tallymeter>();
    s->setName("s");
    s->set("account", "my_site");
    s->set("defaultTrackingServerBase", internal::TEST_DOMAIN);
    s->setRandomSource([] { return 0.5; });
    clickMap = static_cast<Tallymeter_Module_ClickMap*>(s->module("ClickMap"));

    stage->setStageSize(800, 600);
    stage->addChild(root1);
    root1->addChild(menu);
    menu->addChild(play);
  }

  // The application's address is the stage's; the tracker takes the root as its movie.
  void attach() {
    stage->loaderInfo()->setUrl(MOVIE_URL);
    root1->addChild(s);
  }

  std::vector<std::string> sent() {
    std::vector<std::string> urls;
    for (const auto& r : rt.http().requests())
      urls.push_back(r.fullUrl);
    return urls;
  }

  static bool has(const std::string& url, const std::string& pair) {
    return url.find("&" + pair + "&") != std::string::npos;
  }

  rt::testing::TestRuntime rt;
  std::shared_ptr<rt::testing::ScriptedPageBridge> page;
  std::shared_ptr<rt::Stage> stage = std::make_shared<rt::Stage>();
  std::shared_ptr<rt::DisplayObjectContainer> root1 = node("root1");
  std::shared_ptr<rt::DisplayObjectContainer> menu = node("menu", 10.4, 20.5, 99.2, 50);
  std::shared_ptr<rt::DisplayObject> play = node<rt::DisplayObject>("play", 1, 2, 10, 10);
  std::shared_ptr<Tallymeter> s;
  Tallymeter_Module_ClickMap* clickMap = nullptr;
};

TEST_F(ClickMapTest, ClickChangesNothingWithBothSwitchesOff) {
  attach();
  stage->click(*play);
  EXPECT_TRUE(s->get("objectID").isNull());
  EXPECT_TRUE(sent().empty());
}

TEST_F(ClickMapTest, ClickStoresTheObjectIdUntilTheNextCallSendsIt) {
  stage->click(*play);  // not yet in the tree: nothing listens
  attach();
  s->set("trackClickMap", true);
  s->set("pageName", "Home");
  stage->click(*play);
  EXPECT_EQ(s->get("objectID"), Value("viewer:root1.menu.play"));
  EXPECT_TRUE(sent().empty());

  s->track();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "oid=viewer%3Aroot1.menu.play"));
  EXPECT_TRUE(has(sent()[0], "pid=Home"));
  EXPECT_TRUE(s->get("objectID").isNull());

  // A click on the root itself: its capture listener hears it too.
  stage->click(*root1);
  EXPECT_EQ(s->get("objectID"), Value("viewer:root1"));
}

TEST_F(ClickMapTest, ReAddingListensOnTheNewTree) {
  attach();
  s->set("trackClickMap", true);
  auto other = node("other");
  auto button = node<rt::DisplayObject>("button");
  stage->addChild(other);
  other->addChild(button);
  other->addChild(s);
  stage->click(*button);
  EXPECT_EQ(s->get("objectID"), Value("viewer:other.button"));
}

TEST_F(ClickMapTest, ObjectIdsAndPaths) {
  attach();
  auto frs = node<rt::DisplayObject>("frs");
  auto fds = node<rt::DisplayObject>("fds");
  auto plain = node<rt::DisplayObject>("xfrs");
  menu->addChild(frs);
  menu->addChild(fds);
  menu->addChild(plain);
  EXPECT_EQ(clickMap->getObjectID(frs.get()), "viewer:root1.menu");
  EXPECT_EQ(clickMap->getObjectID(fds.get()), "viewer:root1.menu");
  EXPECT_EQ(clickMap->getObjectID(plain.get()), "viewer:root1.menu.xfrs");
  EXPECT_EQ(clickMap->getObjectID(stage.get()), "");  // no parent: empty path and id
  EXPECT_EQ(clickMap->getObjectID(nullptr), "");
}

TEST_F(ClickMapTest, MovieIdFromSettingOrAddress) {
  struct Case {
    const char* label;
    Value movieID;
    Value movie;
    const char* expected;
  };
  const Case cases[] = {
      {"setting wins", "custom", table({{"loaderInfo", table({{"url", MOVIE_URL}})}}), "custom"},
      {"file name of the address", "", table({{"loaderInfo", table({{"url", MOVIE_URL}})}}),
       "viewer"},
      {"dot only before the last slash", "",
       table({{"loaderInfo", table({{"url", "http://apps.example.test/media/viewer"}})}}),
       "movieID undefined"},
      {"no slash, no dot", "", table({{"loaderInfo", table({{"url", "viewer"}})}}), "viewer"},
      {"older display model's address", "", table({{"_url", "/a/old.swfx"}}), "old"},
      {"no movie", "", Value(), "movieID undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    s->set("movieID", c.movieID);
    s->set("movie", c.movie);
    EXPECT_EQ(clickMap->getMovieID(), c.expected);
  }
  EXPECT_EQ(clickMap->getZVMURL(), "");
}

TEST_F(ClickMapTest, AutoTrackSendsOneLinkCallPerClick) {
  attach();
  s->set("autoTrack", true);
  // An address of 120 characters without a query.
  std::string address = "http://apps.example.test/";
  address += std::string(120 - address.size() - 4, 'a') + ".bin";
  ASSERT_EQ(address.size(), 120u);
  s->set("movie", table({{"loaderInfo", table({{"url", address}})}}));

  stage->click(*play);
  stage->click(*menu);
  ASSERT_EQ(sent().size(), 2u);
  const std::string name = std::string("Tallymeter.AutoTrack:") + address.substr(120 - 77);
  ASSERT_EQ(name.size(), 98u);
  for (const std::string& url : sent()) {
    EXPECT_TRUE(has(url, "pe=lnk_o"));
    EXPECT_TRUE(has(url, "pev2=" + Tallymeter::ape(Value(name))));
    EXPECT_EQ(url.find("&oid="), std::string::npos);  // trackClickMap is off
  }
  EXPECT_TRUE(s->get("linkName").isNull());
}

TEST_F(ClickMapTest, AutoTrackKeepsTheQueryInTheLinkObjectOnly) {
  attach();
  s->set("autoTrack", true);
  s->set("trackClickMap", true);
  s->set("linkLeaveQueryString", true);
  const std::string address = "https://apps.example.test/media/viewer.bin?mode=edit";
  s->set("movie", table({{"loaderInfo", table({{"url", address}})}}));
  stage->click(*play);
  ASSERT_EQ(sent().size(), 1u);
  const std::string url = sent()[0];
  EXPECT_TRUE(has(url, "pev1=" + Tallymeter::ape(Value(address))));
  EXPECT_TRUE(has(
      url, "pev2=" + Tallymeter::ape(Value("Tallymeter.AutoTrack:https://apps.example.test/media/"
                                           "viewer.bin"))));
  // The same request carries the clicked object's id, and the call clears it.
  EXPECT_TRUE(has(url, "oid=viewer%3Aroot1.menu.play"));
  EXPECT_TRUE(s->get("objectID").isNull());
}

TEST_F(ClickMapTest, GeometryIndexInStageCoordinates) {
  EXPECT_EQ(clickMap->getIndex(), "");  // no movie: the tracker hangs nowhere
  attach();
  EXPECT_EQ(clickMap->getIndex(),
            "800,600|root1.menu,10,21,100,50|root1.menu.play,11,23,10,10|root1.s,0,0,0,0");
}

// The index reads the tree of the tracker's movie, whatever tree the tracker itself hangs in.
TEST_F(ClickMapTest, GeometryIndexReadsTheMoviesTree) {
  auto other = std::make_shared<rt::Stage>();
  other->setStageSize(320, 240);
  auto app = node("app");
  other->addChild(app);
  app->addChild(node<rt::DisplayObject>("logo", 2, 3, 4, 5));
  s->setMovie(app.get());  // the tracker hangs nowhere; its movie is another tree's root
  EXPECT_EQ(clickMap->getIndex(), "320,240|app.logo,2,3,4,5");
  attach();  // added: the movie becomes the root of the tracker's own tree
  EXPECT_EQ(clickMap->getIndex().substr(0, 18), "800,600|root1.menu");
  s->setMovie(app.get());
  EXPECT_EQ(clickMap->getIndex(), "320,240|app.logo,2,3,4,5");
  other.reset();
  app.reset();  // the movie is held weakly: once it is gone there is no index
  EXPECT_EQ(clickMap->getIndex(), "");
}

TEST_F(ClickMapTest, ZeroWidthNodeIsMeasuredByMovingItAndPutBack) {
  attach();
  auto bar = node<rt::DisplayObject>("bar", 5, 7, 0, 30);
  menu->addChild(bar);
  std::string index = clickMap->getIndex();
  EXPECT_NE(index.find("|root1.menu.bar,15,28,0,30|"), std::string::npos) << index;
  EXPECT_DOUBLE_EQ(bar->x(), 5);
  EXPECT_DOUBLE_EQ(bar->y(), 7);
}

TEST_F(ClickMapTest, NonFiniteOrHugePositionsGiveBoundedWholeNumbers) {
  attach();
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  auto lost = node<rt::DisplayObject>("lost", nan, inf, 5, 5);
  auto far = node<rt::DisplayObject>("far", 1e300, -1e300, 1e300, 5);
  auto probe = node<rt::DisplayObject>("probe", nan, nan, 0, 0);  // measured by moving
  menu->addChild(lost);
  menu->addChild(far);
  menu->addChild(probe);
  const std::string index = clickMap->getIndex();
  EXPECT_NE(index.find("|root1.menu.lost,0,9007199254740992,5,5|"), std::string::npos) << index;
  EXPECT_NE(index.find("|root1.menu.far,9007199254740992,-9007199254740992,9007199254740992,5|"),
            std::string::npos)
      << index;
  EXPECT_NE(index.find("|root1.menu.probe,"), std::string::npos) << index;
  EXPECT_TRUE(std::isnan(probe->x()));  // put back where it was
}

// On a phone there is no page bridge: at the module's construction nothing is offered, and no
// later bridge learns of the callbacks; clicks are captured all the same.
TEST_F(ClickMapTest, WithoutPageBridgeNothingIsOfferedAndClicksStillWork) {
  ASSERT_EQ(rt.runtime().pageBridge(), nullptr);
  auto late = std::make_shared<rt::testing::ScriptedPageBridge>();
  rt.runtime().setPageBridge(late);
  EXPECT_TRUE(late->registered().empty());
  for (const char* name : {"s_getDOMIndex", "s_getTrackClickMap", "s_getAccount", "s_getPageName",
                           "s_getPageURL", "s_getMovieID", "s_getVersion", "s_getCharSet",
                           "s_getZVMURL"}) {
    SCOPED_TRACE(name);
    EXPECT_ANY_THROW(late->invoke(name));  // the page finds no such callback
  }
  rt.runtime().setPageBridge(nullptr);
  attach();
  s->set("trackClickMap", true);
  stage->click(*play);
  EXPECT_EQ(s->get("objectID"), Value("viewer:root1.menu.play"));
}

TEST_F(ClickMapTest, RemovedModuleStopsListeningAndOutlivingTheTrackerIsSafe) {
  attach();
  s->set("trackClickMap", true);
  s->setModule("ClickMap", nullptr);  // detached now, destroyed on a later loop turn
  stage->click(*play);
  EXPECT_TRUE(s->get("objectID").isNull());
  root1->removeChild(*s);
  s.reset();                   // the tracker dies before its released module
  rt.loop().runUntilIdle();    // the module's release touches nothing of the tracker
}

class ClickMapPageTest : public ClickMapTest {
 protected:
  ClickMapPageTest() : ClickMapTest(true) {}
};

TEST_F(ClickMapPageTest, OffersTheNineCallbacksInOrder) {
  EXPECT_EQ(page->registered(),
            (std::vector<std::string>{"s_getDOMIndex", "s_getTrackClickMap", "s_getAccount",
                                      "s_getPageName", "s_getPageURL", "s_getMovieID",
                                      "s_getVersion", "s_getCharSet", "s_getZVMURL"}));
  EXPECT_EQ(page->invoke("s_getDOMIndex"), Value(""));
  EXPECT_EQ(page->invoke("s_getTrackClickMap"), Value("false"));
  EXPECT_EQ(page->invoke("s_getAccount"), Value("my_site"));
  EXPECT_EQ(page->invoke("s_getVersion"), Value("TLM-3.4.4"));
  EXPECT_EQ(page->invoke("s_getMovieID"), Value("movieID undefined"));

  attach();
  s->set("trackClickMap", true);
  s->set("pageName", "Home <\"x\">");  // handed over as a value, never as script
  EXPECT_EQ(page->invoke("s_getTrackClickMap"), Value("true"));
  EXPECT_EQ(page->invoke("s_getPageName"), Value("Home <\"x\">"));
  EXPECT_EQ(page->invoke("s_getZVMURL"), Value(MOVIE_URL));
  EXPECT_EQ(page->invoke("s_getMovieID"), Value("viewer"));
  EXPECT_EQ(page->invoke("s_getDOMIndex").toString().substr(0, 27), "800,600|root1.menu,10,21,10");

  // A module let go answers nothing from then on.
  s->setModule("ClickMap", nullptr);
  EXPECT_TRUE(page->invoke("s_getAccount").isNull());
  s->setModule("ClickMap", std::make_unique<Tallymeter_Module_ClickMap>(*s));
  EXPECT_EQ(page->invoke("s_getAccount"), Value("my_site"));

  // Once the tracker and its module are gone the callbacks answer nothing.
  root1->removeChild(*s);
  s.reset();
  EXPECT_TRUE(page->invoke("s_getAccount").isNull());
}

TEST_F(ClickMapPageTest, RefusedRegistrationKeepsTheEarlierCallbacks) {
  auto refusing = std::make_shared<rt::testing::ScriptedPageBridge>();
  refusing->refuseRegistrationsAfter(3);
  rt.runtime().setPageBridge(refusing);
  Tallymeter second;
  EXPECT_EQ(refusing->registered(),
            (std::vector<std::string>{"s_getDOMIndex", "s_getTrackClickMap", "s_getAccount"}));
  EXPECT_EQ(refusing->invoke("s_getAccount"), Value(""));
}

// The link name keeps the address's last characters counted as the host language counts them:
// a character beyond the basic plane is two units and never split.
TEST(ClickMapLinkText, LastCharactersCountsUtf16UnitsAndKeepsCharactersWhole) {
  struct Case {
    const char* text;
    std::size_t count;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdef", 3, "def"},
      {"ab", 5, "ab"},
      {"abc", 0, ""},
      {"x\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},  // two 2-byte characters
      {"a\xF0\x9F\x99\x82"
       "b",
       2, "b"},  // the pair would straddle: left out
      {"a\xF0\x9F\x99\x82"
       "b",
       3,
       "\xF0\x9F\x99\x82"
       "b"},                      // the pair fits
      {"\x80\x80z", 2, "\x80z"},  // stray continuation bytes count alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(internal::lastCharacters(c.text, c.count), c.expected);
  }
}

}  // namespace
}  // namespace dw::measurement

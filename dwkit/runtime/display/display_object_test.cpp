#include "dwkit/runtime/display/display_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/mouse_event.h"
#include "dwkit/runtime/display/stage.h"

namespace dw::rt {
namespace {

template <class T = DisplayObjectContainer>
std::shared_ptr<T> node(const char* name, double x = 0, double y = 0) {
  auto object = std::make_shared<T>();
  object->setName(name);
  object->setX(x);
  object->setY(y);
  return object;
}

void expectRect(const Rectangle& r, double x, double y, double w, double h) {
  EXPECT_DOUBLE_EQ(r.x, x);
  EXPECT_DOUBLE_EQ(r.y, y);
  EXPECT_DOUBLE_EQ(r.width, w);
  EXPECT_DOUBLE_EQ(r.height, h);
}

TEST(DisplayObject, BoundsJoinContentAndChildrenInAnyCoordinateSpace) {
  auto stage = std::make_shared<Stage>();
  auto root = node("root", 100, 50);
  auto box = node("box", 10, 20);
  auto a = node<DisplayObject>("a", 5, 5);
  auto b = node<DisplayObject>("b", -3, 40);
  a->setContentSize(20, 10);
  b->setContentSize(0, 6);  // a line still counts
  stage->addChild(root);
  root->addChild(box);
  box->addChild(a);
  box->addChild(b);
  box->addChild(node<DisplayObject>("empty", 500, 500));  // no content: no extent

  expectRect(box->getBounds(box.get()), -3, 5, 28, 41);
  expectRect(box->getBounds(root.get()), 7, 25, 28, 41);
  expectRect(box->getBounds(nullptr), 107, 75, 28, 41);
  expectRect(a->getBounds(b.get()), 8, -35, 20, 10);
  EXPECT_DOUBLE_EQ(box->width(), 28);
  EXPECT_DOUBLE_EQ(box->height(), 41);
  Point global = a->localToGlobal({1, 2});
  EXPECT_DOUBLE_EQ(global.x, 116);
  EXPECT_DOUBLE_EQ(global.y, 77);

  auto lone = node<DisplayObject>("lone", 4, 4);
  expectRect(lone->getBounds(lone.get()), 0, 0, 0, 0);
}

TEST(DisplayObject, RootIsTheNodeBelowTheStageOrTheTopOfADetachedTree) {
  auto stage = std::make_shared<Stage>();
  auto root = node("root");
  auto inner = node("inner");
  root->addChild(inner);
  EXPECT_EQ(inner->root(), root.get());
  stage->addChild(root);
  EXPECT_EQ(inner->root(), root.get());
  EXPECT_EQ(root->root(), root.get());
  EXPECT_EQ(stage->root(), stage.get());
}

TEST(DisplayObject, QualifiedClassNameIsTheDynamicType) {
  std::shared_ptr<DisplayObject> stage = std::make_shared<Stage>();
  EXPECT_EQ(stage->qualifiedClassName(), "dw::rt::Stage");
  EXPECT_EQ(node("c")->qualifiedClassName(), "dw::rt::DisplayObjectContainer");
}

TEST(DisplayObject, AddedNoticeReachesTheChildAfterItHangs) {
  auto root = node("root");
  auto child = node<DisplayObject>("child");
  DisplayObjectContainer* parentSeen = nullptr;
  auto listener = makeListener([&](const EventPtr& e) {
    EXPECT_EQ(e->type(), "added");
    parentSeen = child->parent();
  });
  child->displayEvents().addEventListener(DisplayObjectContainer::ADDED, listener);
  root->addChild(child);
  EXPECT_EQ(parentSeen, root.get());
}

// Records which object's listeners ran in which phase.
struct PathRecorder {
  std::vector<std::string> seen;
  std::vector<ListenerHandle> handles;

  void listen(DisplayObject& at, bool capture) {
    auto handle = makeListener([this, capture](const EventPtr& e) {
      auto& click = static_cast<MouseEvent&>(*e);
      seen.push_back(click.currentObject()->name() + (capture ? ":capture" : ":bubble") +
                     std::to_string(static_cast<int>(click.phase())) + "->" +
                     click.object()->name());
    });
    handles.push_back(handle);
    at.displayEvents().addEventListener(MouseEvent::CLICK, handle, capture);
  }
};

// A stage holding root, which holds menu, which holds play.
class StageClick : public ::testing::Test {
 protected:
  StageClick() {
    stage->addChild(root);
    root->addChild(menu);
    menu->addChild(play);
  }

  std::shared_ptr<Stage> stage = std::make_shared<Stage>();
  std::shared_ptr<DisplayObjectContainer> root = node("root");
  std::shared_ptr<DisplayObjectContainer> menu = node("menu");
  std::shared_ptr<DisplayObject> play = node<DisplayObject>("play");
};

TEST_F(StageClick, ClickTravelsDownInCaptureThenBackUp) {
  PathRecorder r;
  for (DisplayObject* at : {static_cast<DisplayObject*>(root.get()),
                            static_cast<DisplayObject*>(menu.get()), play.get()}) {
    r.listen(*at, false);
    r.listen(*at, true);
  }
  stage->click(*play);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"root:capture1->play", "menu:capture1->play",
                                              "play:capture2->play", "play:bubble2->play",
                                              "menu:bubble3->play", "root:bubble3->play"}));

  r.seen.clear();
  stage->click(*root);  // a capture listener on the clicked object itself hears it too
  EXPECT_EQ(r.seen, (std::vector<std::string>{"root:capture2->root", "root:bubble2->root"}));

  auto elsewhere = node<DisplayObject>("elsewhere");
  EXPECT_THROW(stage->click(*elsewhere), InvalidArgumentError);
}

TEST_F(StageClick, ListenerMayStopPropagationOrDetachTheClickedObject) {
  // The capture listener takes the whole branch out of the tree, dropping the caller's handles.
  DisplayObject& target = *play;
  play.reset();
  DisplayObject* branch = menu.get();
  auto detach = makeListener([&](const EventPtr&) { root->removeChild(*branch); });
  root->displayEvents().addEventListener(MouseEvent::CLICK, detach, true);
  int heard = 0;
  auto stop = makeListener([&](const EventPtr& e) {
    ++heard;
    static_cast<MouseEvent&>(*e).stopPropagation();
  });
  menu->displayEvents().addEventListener(MouseEvent::CLICK, stop, true);
  auto never = makeListener([&](const EventPtr&) { ADD_FAILURE() << "propagation went on"; });
  target.displayEvents().addEventListener(MouseEvent::CLICK, never);
  menu.reset();
  stage->click(target);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(root->numChildren(), 0u);
}

}  // namespace
}  // namespace dw::rt

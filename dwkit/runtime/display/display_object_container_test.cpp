#include "dwkit/runtime/display/display_object_container.h"

#include <gtest/gtest.h>

#include <memory>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/display/stage.h"

namespace dw::rt {
namespace {

std::shared_ptr<DisplayObject> named(const char* name) {
  auto object = std::make_shared<DisplayObject>();
  object->setName(name);
  return object;
}

// A container that, like the document class, initialises itself later.
class LateContainer : public DisplayObjectContainer {
 public:
  LateContainer() : DisplayObjectContainer(Deferred{}) {}
  using DisplayObjectContainer::initContainer;
};

TEST(DisplayObjectContainer, AddsInOrderAndFindsChildrenAndStage) {
  auto stage = std::make_shared<Stage>();
  auto layer = std::make_shared<DisplayObjectContainer>();
  auto a = named("a");
  auto b = named("b");
  stage->addChild(layer);
  layer->addChild(a);
  layer->addChild(b);

  ASSERT_EQ(layer->numChildren(), 2u);
  EXPECT_EQ(layer->getChildAt(0), a);
  EXPECT_EQ(layer->getChildAt(1), b);
  EXPECT_EQ(layer->getChildByName("b"), b);
  EXPECT_EQ(layer->getChildByName("missing"), nullptr);
  EXPECT_EQ(a->parent(), layer.get());
  EXPECT_EQ(a->stage(), stage.get());
  EXPECT_EQ(stage->stage(), stage.get());
  EXPECT_TRUE(stage->contains(*a));
  EXPECT_FALSE(layer->contains(*stage));
  EXPECT_THROW(layer->getChildAt(2), InvalidArgumentError);

  EXPECT_EQ(layer->removeChild(*a), a);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(a->stage(), nullptr);
  EXPECT_THROW(layer->removeChild(*a), InvalidArgumentError);
}

TEST(DisplayObjectContainer, AddingAChildAgainMovesItOnTop) {
  auto first = std::make_shared<DisplayObjectContainer>();
  auto second = std::make_shared<DisplayObjectContainer>();
  auto a = named("a");
  auto b = named("b");
  first->addChild(a);
  first->addChild(b);
  first->addChild(a);
  EXPECT_EQ(first->getChildAt(1), a);
  ASSERT_EQ(first->numChildren(), 2u);

  second->addChild(a);
  EXPECT_EQ(first->numChildren(), 1u);
  EXPECT_EQ(a->parent(), second.get());
}

TEST(DisplayObjectContainer, RefusesNullStageAndLoops) {
  auto stage = std::make_shared<Stage>();
  auto outer = std::make_shared<DisplayObjectContainer>();
  auto inner = std::make_shared<DisplayObjectContainer>();
  outer->addChild(inner);
  EXPECT_THROW(outer->addChild(nullptr), InvalidArgumentError);
  EXPECT_THROW(outer->addChild(stage), InvalidArgumentError);
  EXPECT_THROW(outer->addChild(outer), InvalidArgumentError);
  EXPECT_THROW(inner->addChild(outer), InvalidArgumentError);
  EXPECT_EQ(outer->numChildren(), 1u);
  EXPECT_EQ(inner->parent(), outer.get());
}

TEST(DisplayObjectContainer, DeferredContainerTakesChildrenOnlyAfterInitialisation) {
  LateContainer late;
  EXPECT_FALSE(late.isContainerInitialized());
  EXPECT_THROW(late.addChild(named("a")), InvalidOperationError);
  late.initContainer();
  EXPECT_TRUE(late.isContainerInitialized());
  late.addChild(named("a"));
  EXPECT_EQ(late.numChildren(), 1u);
  EXPECT_THROW(late.initContainer(), InvalidOperationError);
}

TEST(DisplayObjectContainer, DestroyedContainerClearsParentOfChildrenHeldElsewhere) {
  auto child = named("kept");
  {
    DisplayObjectContainer box;
    box.addChild(child);
  }
  EXPECT_EQ(child->parent(), nullptr);
}

}  // namespace
}  // namespace dw::rt

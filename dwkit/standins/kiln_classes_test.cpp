#include "dwkit/standins/kiln_classes.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/standins/standin_observer.h"

namespace dw::standins {
namespace {

struct Widget {
  int value = 7;
};
struct Other {};

class KilnClassesTest : public ::testing::Test {
 protected:
  void TearDown() override { resetStandinsForTesting(); }
};

TEST_F(KilnClassesTest, IdYieldsItsClassWhateverTheCase) {
  KilnClasses::registerClass("widget", KilnClasses::classOf<Widget>());
  EXPECT_TRUE(KilnClasses::yields<Widget>("widget"));
  EXPECT_TRUE(KilnClasses::yields<Widget>("Widget"));
  EXPECT_FALSE(KilnClasses::yields<Other>("widget"));
  EXPECT_FALSE(KilnClasses::getClass("gadget").has_value());

  auto made = std::static_pointer_cast<Widget>(KilnClasses::getClass("widget")->make());
  EXPECT_EQ(made->value, 7);

  KilnClasses::registerClass("WIDGET", KilnClasses::classOf<Other>());
  EXPECT_TRUE(KilnClasses::yields<Other>("widget"));
}

TEST_F(KilnClassesTest, RefusesEmptyIdAndMissingMaker) {
  EXPECT_THROW(KilnClasses::registerClass("", KilnClasses::classOf<Widget>()),
               rt::InvalidArgumentError);
  EXPECT_THROW(KilnClasses::registerClass("widget", {typeid(Widget), nullptr}),
               rt::InvalidArgumentError);
  EXPECT_FALSE(KilnClasses::getClass("widget").has_value());
}

TEST_F(KilnClassesTest, FailingObserverLeavesTheIdUnregistered) {
  struct Refuser : StandinObserver {
    void onCall(const StandinCall&) override { throw std::runtime_error("refused"); }
  } refuser;
  setStandinObserver(&refuser);
  EXPECT_THROW(KilnClasses::registerClass("widget", KilnClasses::classOf<Widget>()),
               std::runtime_error);
  setStandinObserver(nullptr);
  EXPECT_FALSE(KilnClasses::getClass("widget").has_value());
}

}  // namespace
}  // namespace dw::standins

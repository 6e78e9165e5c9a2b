#include "dwkit/runtime/loop/weak_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace dw::rt {
namespace {

struct Handle {
  std::string path;
};

TEST(WeakRegistry, FindsLiveHandlesAndForgetsDeadOnes) {
  WeakRegistry<std::string, Handle> registry;
  auto a1 = std::make_shared<Handle>(Handle{"/a"});
  auto a2 = std::make_shared<Handle>(Handle{"/a"});
  auto b = std::make_shared<Handle>(Handle{"/b"});
  registry.add("/a", a1);
  registry.add("/a", a2);
  registry.add("/a", a1);  // once per key
  registry.add("/b", b);
  registry.add("/c", nullptr);

  EXPECT_EQ(registry.find("/a"), (std::vector<std::shared_ptr<Handle>>{a1, a2}));
  EXPECT_EQ(registry.first("/b"), b);
  EXPECT_EQ(registry.first("/c"), nullptr);
  EXPECT_EQ(registry.keyCount(), 2u);

  std::weak_ptr<Handle> watch = a1;
  a1.reset();
  EXPECT_TRUE(watch.expired()) << "the registry must not keep a handle alive";
  EXPECT_EQ(registry.find("/a"), (std::vector<std::shared_ptr<Handle>>{a2}));

  b.reset();
  EXPECT_EQ(registry.all(), (std::vector<std::shared_ptr<Handle>>{a2}));
  EXPECT_EQ(registry.keyCount(), 1u);

  registry.remove("/a", a2.get());
  EXPECT_TRUE(registry.find("/a").empty());
}

}  // namespace
}  // namespace dw::rt

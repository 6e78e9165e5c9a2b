/*
 * Checks that the store gives its object back unchanged, keeps the order of first setting through
 * updates and removals, and takes a JSON value of another kind as empty.
 */
#include "dwkit/sync/internal/file_status_store.h"

#include <gtest/gtest.h>

#include <string>

#include "dwkit/runtime/text/json.h"

namespace dw::sync::internal {
namespace {

TEST(FileStatusStore, KeepsTheFilesOrderThroughChangesAndRemovals) {
  const rt::Value stored = rt::parseJson(R"({"/b":"x","/a":"y","/odd":7})");
  FileStatusStore store(&stored);
  EXPECT_EQ(store.toValue(), stored);  // entries of any kind come back as they were
  store.set("/b", "z");                // keeps its place
  store.set("/c", "new");              // goes last
  EXPECT_TRUE(store.erase("/a"));
  EXPECT_FALSE(store.erase("/a"));
  EXPECT_EQ(store.find("/a"), nullptr);
  EXPECT_EQ(store.toValue(), rt::parseJson(R"({"/b":"z","/odd":7,"/c":"new"})"));

  // Many removals compact the places left; lookups and order stay right.
  for (int i = 0; i < 1000; ++i) {
    store.set("/f" + std::to_string(i), "u");
  }
  for (int i = 0; i < 1000; i += 2) {
    store.erase("/f" + std::to_string(i));
  }
  // A removed path has lost its place, so setting it again puts it last.
  store.set("/f0", "back");
  // These are /b, /odd and /c, the 500 odd-numbered files and the renewed /f0.
  EXPECT_EQ(store.size(), 504u);
  ASSERT_NE(store.find("/f999"), nullptr);
  EXPECT_EQ(store.find("/f999")->asString(), "u");
  const rt::Value::Object object = store.toValue().asObject();
  // Positions 0 to 2 hold /b, /odd and /c.
  EXPECT_EQ(object.at(3).first, "/f1");
  EXPECT_EQ(object.back().first, "/f0");
}

TEST(FileStatusStore, AnythingButAnObjectHoldsNoEntries) {
  for (const char* text : {"[1,2]", "\"text\"", "null", "3"}) {
    SCOPED_TRACE(text);
    const rt::Value stored = rt::parseJson(text);
    EXPECT_EQ(FileStatusStore(&stored).size(), 0u);
  }
  // Without an object the store still gives an empty JSON object, not null.
  EXPECT_EQ(FileStatusStore().toValue(), rt::Value::object());
}

}  // namespace
}  // namespace dw::sync::internal

/*
 * Pins down how a Value prints, converts, compares and shares what it refers to. The cases build
 * values straight from C++ literals and check their text forms, the accessors that throw on a
 * wrong kind, and the equality rules. The last case also passes a reference through toJson, where
 * it comes out as null.
 */
#include "dwkit/runtime/text/value.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string_view>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/json.h"

namespace dw::rt {
namespace {

TEST(Value, NumberTextAsEcmaScriptPrintsIt) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {5, "5"},
      {-5, "-5"},
      {0.1, "0.1"},
      {1.5e-7, "1.5e-7"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {100, "100"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1700000000000.0, "1700000000000"},
      {123.456, "123.456"},
      {-1.25e-10, "-1.25e-10"},
      {5e-324, "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  // The rows sit on both sides of the notation limits: 123456789012345680000 (exponent 20) prints
  // plain while 1e21 does not, and 1e-6 prints plain while 1e-7 does not. The free function and
  // Value::toString must agree on every row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numberToString(c.value), c.text);
    EXPECT_EQ(Value(c.value).toString(), c.text);
  }
}

TEST(Value, KindsAndTextForms) {
  EXPECT_EQ(Value().toString(), "null");
  EXPECT_EQ(Value(true).toString(), "true");
  EXPECT_EQ(Value(-42).toString(), "-42");
  EXPECT_EQ(Value(std::uint32_t{4000000000u}).toString(), "4000000000");
  EXPECT_EQ(Value("héllo").toString(), "héllo");
  Value arr = Value::array();
  arr.push(1);
  arr.push(Value());
  arr.push("x");
  EXPECT_EQ(arr.toString(), "1,,x");
  EXPECT_EQ(Value::object().toString(), "[object Object]");

  EXPECT_TRUE(Value(3).isNumber());
  EXPECT_TRUE(Value(std::uint32_t{3}).isNumber());
  EXPECT_FALSE(Value("3").isNumber());
  EXPECT_DOUBLE_EQ(Value(std::uint32_t{3}).toNumber(), 3.0);
  EXPECT_THROW(Value("3").toNumber(), InvalidOperationError);
  // A whole-valued double is still of kind Number, and toInt converts nothing, so 3.0 is refused.
  EXPECT_THROW(Value(3.0).toInt(), InvalidOperationError);
  EXPECT_THROW(Value(1).asString(), InvalidOperationError);
}

TEST(Value, ObjectMembersKeepOrderAndReplaceInPlace) {
  Value o = Value::object();
  o.set("b", 1);
  o.set("a", 2);
  o.set("b", "again");
  ASSERT_EQ(o.asObject().size(), 2u);
  // Replacing "b" must not move it behind "a"; a set built as erase and append would fail here.
  EXPECT_EQ(o.asObject()[0].first, "b");
  EXPECT_EQ(*o.find("b"), Value("again"));
  EXPECT_EQ(o.find("zz"), nullptr);
  EXPECT_EQ(Value(1).find("a"), nullptr);
  EXPECT_TRUE(o.erase("b"));
  EXPECT_FALSE(o.erase("b"));
  EXPECT_THROW(Value(1).set("a", 1), InvalidOperationError);
}

TEST(Value, NumericKindsCompareByNumber) {
  EXPECT_EQ(Value(5), Value(5.0));
  EXPECT_EQ(Value(std::uint32_t{5}), Value(5));
  // Both hold the same low 32 bits, so a comparison after a cast to uint32 would call them equal;
  // by number they are -1 and 4294967295.
  EXPECT_FALSE(Value(-1) == Value(std::uint32_t{0xFFFFFFFFu}));
  EXPECT_FALSE(Value(5) == Value("5"));
  EXPECT_FALSE(Value(std::numeric_limits<double>::quiet_NaN()) ==
               Value(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(Value(), Value(nullptr));
}

// An outside object: a value refers to it, copies share it, and it has no data form.
TEST(Value, ReferencesShareTheirObject) {
  struct Player final : ValueObject {
    Value member(std::string_view name) const override { return name == "id" ? Value(7) : Value(); }
  };
  auto player = std::make_shared<Player>();
  Value ref(player);
  Value copy = ref;
  EXPECT_TRUE(ref.isRef());
  EXPECT_EQ(ref.kind(), Value::Kind::Ref);
  EXPECT_EQ(copy.asRef().get(), player.get());
  EXPECT_EQ(ref, copy);
  EXPECT_NE(ref, Value(std::make_shared<Player>()));  // equal only to the same object
  EXPECT_EQ(ref.toString(), "[object Object]");
  EXPECT_EQ(toJson(Value::Array{ref, 1}), "[null,1]");
  EXPECT_EQ(ref.asRef()->member("id"), Value(7));
  // Player does not override hasMethod, so this answer comes from the base class, even though "id"
  // is a readable member.
  EXPECT_FALSE(ref.asRef()->hasMethod("id"));
  // A null pointer must become the null value, which keeps the promise that asRef gives a usable
  // object.
  EXPECT_TRUE(Value(std::shared_ptr<ValueObject>()).isNull());
  EXPECT_THROW(Value(1).asRef(), InvalidOperationError);
}

}  // namespace
}  // namespace dw::rt

/*
 * Pins down parseJson and toJson as a pair: which texts are refused, what an error message may
 * contain, how numbers and members decode, and what is written back. Refusals are judged by
 * exception type and message. Accepted texts are inspected through Value's accessors or encoded
 * again and compared as text, which also shows member order.
 */
#include "dwkit/runtime/text/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace dw::rt {
namespace {

TEST(Json, RefusesWhatTheRfcRefuses) {
  const char* cases[] = {
      "",
      "[1,2,]",
      "{\"a\":1,}",
      "[1] // note",
      "/* c */ 1",
      "{'a':1}",
      "['a']",
      "01",
      "-01",
      "NaN",
      "Infinity",
      "[1] x",
      "{} {}",
      "1.",
      ".5",
      "+1",
      "\"\xFF\"",
      "\"\xC0\xAF\"",  // overlong "/"
      "\"\\uD800\"",
      "\"\\uDC00\"",
      "\"\\uD800\\u0041\"",
      "\"tab\there\"",
      "{\"a\" 1}",
      "[true false]",
      "tru",
      "\"\\x41\"",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseJson(text), JsonError);
  }
}

TEST(Json, ErrorsNeverQuoteTheInput) {
  // 1e999 is well-formed but too large for a double, so it must be refused as well, and without
  // its digits appearing in the message.
  for (const char* text : {"{\"token\":\"s3cr3t\\u00\"}", "[s3cr3t]", "1e400s3cr3t", "1e999"}) {
    SCOPED_TRACE(text);
    try {
      parseJson(text);
      // Records the failure without throwing, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("999"), std::string::npos) << e.what();
      // rfind with position 0 can match only at the start, which makes this a prefix check.
      EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON at byte ", 0), 0u) << e.what();
    }
  }
}

TEST(Json, RefusesNestingBeyondTheLimitWithoutCrashing) {
  // The brackets balance, 513 opened and 513 closed, so depth is the only fault in this text.
  std::string deep(MAX_JSON_DEPTH + 1, '[');
  deep += std::string(MAX_JSON_DEPTH + 1, ']');
  EXPECT_THROW(parseJson(deep), JsonError);
  std::string ok(MAX_JSON_DEPTH, '[');
  ok += std::string(MAX_JSON_DEPTH, ']');
  EXPECT_NO_THROW(parseJson(ok));
}

TEST(Json, DecodesKindsAndNumbersAsEcmaScript) {
  Value v = parseJson(
      " {\"s\":\"a\\u00e9\\ud83d\\ude00\\n\",\"n\":-1.5e2,\"i\":1700000000000,"
      "\"big\":18446744073709551616,\"t\":true,\"z\":null,\"a\":[],\"o\":{}} ");
  // The two escapes form one surrogate pair and must decode to a single four-byte character, not
  // two three-byte ones.
  EXPECT_EQ(v.find("s")->asString(), "a\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(v.find("n")->kind(), Value::Kind::Number);
  EXPECT_EQ(v.find("n")->toNumber(), -150);
  EXPECT_EQ(v.find("i")->kind(), Value::Kind::Number);
  // This is 2 to the power 64, one past the unsigned 64-bit range. A double holds it exactly, so
  // plain equality is sound.
  EXPECT_EQ(v.find("big")->toNumber(), 18446744073709551616.0);
  EXPECT_TRUE(v.find("t")->toBool());
  EXPECT_TRUE(v.find("z")->isNull());
  EXPECT_TRUE(v.find("a")->isArray());
  EXPECT_TRUE(v.find("o")->isObject());
  EXPECT_EQ(parseJson("\"x\"").asString(), "x");
}

TEST(Json, RoundTripKeepsMemberOrder) {
  const std::string text =
      "{\"zeta\":1,\"alpha\":{\"unknown\":[1,\"two\",null,false],\"b\":0.1},\"mid\":\"\\\"q\\\"\"}";
  Value v = parseJson(text);
  EXPECT_EQ(toJson(v), text);
  v.set("alpha", 1700000000000.0);
  v.set("new", true);
  EXPECT_EQ(toJson(v), "{\"zeta\":1,\"alpha\":1700000000000,\"mid\":\"\\\"q\\\"\",\"new\":true}");
}

TEST(Json, RepeatedNamesKeepFirstPlaceAndLastValue) {
  EXPECT_EQ(toJson(parseJson("{\"a\":1,\"b\":2,\"a\":3}")), "{\"a\":3,\"b\":2}");
  // Large objects take the indexed path.
  std::string text = "{";
  // Each member ends in a comma, so the repeated k3 can follow directly: 41 members in the text,
  // 40 distinct names.
  for (int i = 0; i < 40; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"again\"}";
  Value v = parseJson(text);
  EXPECT_EQ(v.asObject().size(), 40u);
  EXPECT_EQ(v.asObject()[3].second, Value("again"));
}

TEST(Json, EncodesNumbersTextsAndNonFinite) {
  Value a = Value::array();
  a.push(std::numeric_limits<double>::quiet_NaN());
  a.push(std::numeric_limits<double>::infinity());
  a.push(1e21);
  a.push(-7);
  a.push(std::uint32_t{4000000000u});
  a.push(std::string("ctl\x01\t\xFF\xC3\xA9"));
  EXPECT_EQ(toJson(a), "[null,null,1e+21,-7,4000000000,\"ctl\\u0001\\t\xEF\xBF\xBD\xC3\xA9\"]");
  // Compares texts, not Values: NaN was written as null and reads back as the null kind, so the
  // Values themselves would differ.
  EXPECT_EQ(toJson(parseJson(toJson(a))), toJson(a));
}

}  // namespace
}  // namespace dw::rt

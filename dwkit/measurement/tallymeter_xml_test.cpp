#include "dwkit/measurement/tallymeter_xml.h"

#include <gtest/gtest.h>

#include "dwkit/measurement/testing/tallymeter_test_support.h"
#include "dwkit/runtime/platform/errors.h"

namespace dw::measurement {
namespace {

using internal::table;
using rt::Value;
using rt::testing::ScriptedHttpClient;

class TallymeterXml : public internal::TallymeterFixture {};

TEST(Tallymeter_XML, DocumentBecomesANestedTableOfTexts) {
  Value data = Tallymeter_XML::parseDocument(
      "<?xml version=\"1.0\"?>\n"
      "<config>\n"
      "  <!-- settings -->\n"
      "  <account>abc</account>\n"
      "  <prop1/>\n"
      "  <Media><trackVars>a,b</trackVars></Media>\n"
      "  <contextData><item name=\"a.contentType\">video</item><item>no name</item></contextData>\n"
      "  <pageName>first<b>x</b></pageName>\n"
      "  <channel>one</channel><channel>two</channel>\n"
      "</config>");
  Value expected = table(
      {{"config", table({{"account", "abc"},
                         {"Media", table({{"trackVars", "a,b"}})},
                         {"contextData", table({{"a.contentType", "video"}, {"item", "no name"}})},
                         {"pageName", "first"},
                         {"channel", "two"}})}});
  EXPECT_EQ(data, expected);
  EXPECT_EQ(Tallymeter_XML::parseDocument("<settings><a>1</a></settings>"), Value::object());
  EXPECT_THROW(Tallymeter_XML::parseDocument("<!DOCTYPE config><config/>"),
               rt::InvalidArgumentError);
}

TEST_F(TallymeterXml, AddressNormalisation) {
  struct Case {
    bool ssl;
    const char* given;
    const char* loaded;
  };
  const Case cases[] = {
      {true, "http://h.example/c.xml", "https://h.example/c.xml"},
      {true, "h.example/c.xml", "https://h.example/c.xml"},
      {true, "HTTPS://h.example/c.xml", "HTTPS://h.example/c.xml"},
      {true, "HTTP://h.example/c.xml", "https://h.example/c.xml"},
      {false, "h.example/c.xml", "http://h.example/c.xml"},
      {false, "https://h.example/c.xml", "https://h.example/c.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Tallymeter tracker;
    tracker.set("ssl", c.ssl);
    std::size_t before = rt.http().requests().size();
    tracker.set("configURL", c.given);
    ASSERT_EQ(rt.http().requests().size(), before + 1);
    EXPECT_EQ(rt.http().requests().back().fullUrl, c.loaded);
  }
}

TEST_F(TallymeterXml, OnlyANewAddressLoadsAgain) {
  s.set("configURL", "http://h.example/a.xml");
  s.set("configURL", "http://h.example/a.xml");
  EXPECT_EQ(rt.http().requests().size(), 1u);
  s.set("configURL", "http://h.example/b.xml");
  EXPECT_EQ(rt.http().requests().size(), 2u);
  EXPECT_TRUE(rt.http().requests()[0].cancelled);  // the load under way is replaced
  s.set("configURL", nullptr);
  EXPECT_EQ(rt.http().requests().size(), 2u);
}

TEST_F(TallymeterXml, DocumentSettingsLastAndReachTheModules) {
  auto media = std::make_unique<internal::RecordingModule>();
  internal::RecordingModule* module = media.get();
  s.setModule("Media", std::move(media));
  s.set("contextData", table({{"mine", "1"}}));
  s.set("prop1", "kept");
  rt.http().enqueue(ScriptedHttpClient::Answer::ok(
      "<config><account>abc</account><trackClickMap>true</trackClickMap>"
      "<prop1></prop1><Media><trackVars>a,b</trackVars></Media>"
      "<contextData><item name=\"a.x\">1</item></contextData></config>"));
  s.set("configURL", "http://h.example/c.xml");
  rt.loop().runUntilIdle();
  EXPECT_EQ(s.get("account"), Value("abc"));
  EXPECT_EQ(s.get("trackClickMap"), Value(true));
  EXPECT_EQ(s.get("prop1"), Value("kept"));  // an empty element cannot clear a variable
  EXPECT_EQ(s.get("contextData"), table({{"a.x", "1"}, {"mine", "1"}}));
  ASSERT_EQ(module->applied.size(), 1u);
  EXPECT_EQ(module->applied[0], table({{"trackVars", "a,b"}}));
}

TEST_F(TallymeterXml, ADocumentThatLoadsAnotherKeepsCallsQueued) {
  rt.http().enqueue(ScriptedHttpClient::Answer::ok(
      "<config><configURL>http://h.example/second.xml</configURL></config>"));
  s.set("configURL", "http://h.example/first.xml");
  s.track();
  rt.loop().advance(1000);
  EXPECT_TRUE(sent().empty());  // the second document is still loading
  rt.http().respond(ScriptedHttpClient::Answer::ok("<config><prop1>2</prop1></config>"));
  rt.loop().advance(100);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(has(sent()[0], "c1=2"));
}

TEST(Tallymeter_XML, WithoutAnHttpClientCallsAreNotQueued) {
  auto debug = std::make_shared<rt::testing::CapturedDebugOutput>();
  auto loop = std::make_shared<rt::testing::VirtualLoop>(debug);
  auto previous = rt::Runtime::install(std::make_shared<rt::Runtime>(loop));
  {
    Tallymeter tracker;
    tracker.set("account", "my_site");
    tracker.set("configURL", "http://h.example/c.xml");
    tracker.track();
    EXPECT_EQ(loop->pendingCallbackCount(), 1u);  // the call bridge alone: no buffer check
    ASSERT_EQ(debug->lines().size(), 1u);
    EXPECT_NE(debug->lines()[0].find("No HTTP client"), std::string::npos);
  }
  rt::Runtime::install(previous);
}

}  // namespace
}  // namespace dw::measurement

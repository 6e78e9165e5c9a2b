/*
 * Checks the XML loader from two sides: directly through `parseDocument`, and through a whole
 * tracker that is given a "configURL". In the second kind a scripted HTTP client supplies the
 * answers and a virtual loop delivers them, so a document takes effect only once the loop runs. An
 * answer queued beforehand meets the next request, while `respond` answers one already waiting.
 * Most of these tests judge the result by the tracker's variables, the recorded requests and the
 * debug lines.
 */
#include "dwkit/measurement/tallymeter_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "dwkit/measurement/testing/tallymeter_test_support.h"
#include "dwkit/runtime/platform/errors.h"

namespace dw::measurement {
namespace {

using internal::table;
using rt::Value;
using rt::testing::ScriptedHttpClient;

class TallymeterXml : public internal::TallymeterFixture {
 protected:
  // A document too deep for the tracker (past 64 levels) or for the XML reader itself (past
  // 512) is a failed load: the queued call goes out, nothing of the document is applied, and a
  // debug line says why.
  void expectDeepDocumentFails(std::size_t levels, const char* reason);
};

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
  // "prop1" has neither text nor children and so gives no key. "pageName" begins with text, so its
  // <b> child is dropped. The second "channel" replaces the first, and an "item" without a "name"
  // attribute keeps "item" as its key.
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
    // Must come before "configURL", because the address is normalised and requested during that
    // assignment.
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
  // `setUrl` would load any non-empty address again, so the repeated one has to be stopped before
  // it gets there.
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
  // Queued before the address is set, since the assignment itself sends the request.
  rt.http().enqueue(ScriptedHttpClient::Answer::ok(
      "<config><account>abc</account><trackClickMap>true</trackClickMap>"
      "<prop1></prop1><Media><trackVars>a,b</trackVars></Media>"
      "<contextData><item name=\"a.x\">1</item></contextData></config>"));
  s.set("configURL", "http://h.example/c.xml");
  rt.loop().runUntilIdle();
  EXPECT_EQ(s.get("account"), Value("abc"));
  // The parser yields only texts, so the Boolean comes from the tracker's handling of "true" when
  // the table is applied.
  EXPECT_EQ(s.get("trackClickMap"), Value(true));
  EXPECT_EQ(s.get("prop1"), Value("kept"));  // an empty element cannot clear a variable
  EXPECT_EQ(s.get("contextData"), table({{"a.x", "1"}, {"mine", "1"}}));
  ASSERT_EQ(module->applied.size(), 1u);
  EXPECT_EQ(module->applied[0], table({{"trackVars", "a,b"}}));
}

TEST_F(TallymeterXml, ADocumentThatLoadsAnotherKeepsCallsQueued) {
  // Only the first document has an answer ready; the request it triggers stays pending until
  // `respond` below.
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

TEST_F(TallymeterXml, DocumentsThatNameEachOtherEndTheLoadingInBoundedTime) {
  // Counts by host, because the analytics requests land in the same list.
  auto documentLoads = [this] {
    std::size_t loads = 0;
    for (const auto& r : rt.http().requests())
      loads += r.fullUrl.starts_with("http://h.example/") ? 1 : 0;
    return loads;
  };
  s.set("configURL", "http://h.example/a.xml");
  s.track(table({{"prop1", "queued"}}));
  // The bound of 24 rounds is well above the nine loads expected, so a missing limit would fail
  // the checks below instead of hanging the test.
  for (int answer = 0; answer < 3 * Tallymeter_XML::MAX_CHAINED_LOADS; ++answer) {
    if (rt.http().pendingCount() == 0)
      break;
    // Each answer names the other document, since repeating the current address would not start a
    // load.
    const bool a = rt.http().requests().back().fullUrl.ends_with("a.xml");
    rt.http().respond(ScriptedHttpClient::Answer::ok(std::string("<config><configURL>http://h.example/") +
                                                     (a ? "b" : "a") + ".xml</configURL></config>"));
    rt.loop().runUntilIdle();
  }
  EXPECT_EQ(rt.http().pendingCount(), 0u);  // nothing loads any more
  rt.loop().advance(100);
  ASSERT_EQ(sent().size(), 1u);  // the queued call goes out
  EXPECT_TRUE(has(sent()[0], "c1=queued"));
  // The host's load of a.xml leaves the row at 0, and the next eight answers raise it to 8, each
  // starting a load. The ninth answer would make it 9, which is over the limit, so nine requests
  // were made in all.
  EXPECT_EQ(documentLoads(), std::size_t{Tallymeter_XML::MAX_CHAINED_LOADS} + 1);
  EXPECT_NE(rt.debugLines().back().find("each named the next"), std::string::npos);

  // A load the host starts begins a new row.
  s.set("configURL", "http://h.example/c.xml");
  EXPECT_EQ(documentLoads(), std::size_t{Tallymeter_XML::MAX_CHAINED_LOADS} + 2);
}

TEST(Tallymeter_XML, DocumentsWithTooManyElementsAreRefused) {
  // The root counts as an element, so `count` gives `count - 1` items. Their names differ because
  // equal keys would overwrite each other and spoil the size check.
  auto items = [](std::size_t count) {
    std::string doc = "<config>";
    for (std::size_t i = 1; i < count; ++i)
      doc += "<item name=\"k" + std::to_string(i) + "\">v</item>";
    return doc + "</config>";
  };
  const Value accepted = Tallymeter_XML::parseDocument(items(Tallymeter_XML::MAX_ELEMENTS));
  EXPECT_EQ(accepted.find("config")->asObject().size(), Tallymeter_XML::MAX_ELEMENTS - 1);
  for (std::size_t count : {Tallymeter_XML::MAX_ELEMENTS + 1, std::size_t{200000}}) {
    SCOPED_TRACE(count);
    EXPECT_THROW(Tallymeter_XML::parseDocument(items(count)), rt::InvalidArgumentError);
  }
}

// "<config>" and then `levels - 1` nested "<a>" elements around a text.
std::string nestedDocument(std::size_t levels) {
  std::string open = "<config>";
  std::string close = "</config>";
  for (std::size_t i = 1; i < levels; ++i) {
    open += "<a>";
    // Inserting at the front keeps "</config>" last.
    close.insert(0, "</a>");
  }
  return open + "x" + close;
}

TEST(Tallymeter_XML, DocumentsNestedBeyondTheLimitAreRefused) {
  // The root has depth 0, so 64 levels end at depth 63 and pass; a 65th level reaches depth 64 and
  // is refused.
  EXPECT_NO_THROW(Tallymeter_XML::parseDocument(nestedDocument(Tallymeter_XML::MAX_DEPTH)));
  for (std::size_t levels : {Tallymeter_XML::MAX_DEPTH + 1, std::size_t{20000}}) {
    SCOPED_TRACE(levels);
    EXPECT_THROW(Tallymeter_XML::parseDocument(nestedDocument(levels)), rt::InvalidArgumentError);
  }
}

void TallymeterXml::expectDeepDocumentFails(std::size_t levels, const char* reason) {
  // The nested document's own "config" is an ordinary child here, which adds one level to
  // `levels`. "prop1" stands before the deep part and is parsed first, so finding it null later
  // shows that the partial table was thrown away.
  rt.http().enqueue(ScriptedHttpClient::Answer::ok(
      "<config><prop1>applied?</prop1>" + nestedDocument(levels) + "</config>"));
  s.set("configURL", "http://h.example/deep.xml");
  s.track();
  rt.loop().advance(200);
  ASSERT_EQ(sent().size(), 1u);  // the queued call goes out
  EXPECT_TRUE(s.get("prop1").isNull());
  bool named = false;
  for (const std::string& line : rt.debugLines())
    named = named || line.find(reason) != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(TallymeterXml, ADocumentTooDeepForTheTrackerIsAFailedLoad) {
  // 100 lies between the two limits: the reader accepts the document and the walk over its
  // elements refuses it.
  expectDeepDocumentFails(100, "deeper than 64 levels");
}

TEST_F(TallymeterXml, ADocumentTooDeepForTheReaderIsAFailedLoad) {
  expectDeepDocumentFails(20000, "XML nests deeper than");
}

TEST(Tallymeter_XML, WithoutAnHttpClientCallsAreNotQueued) {
  auto debug = std::make_shared<rt::testing::CapturedDebugOutput>();
  auto loop = std::make_shared<rt::testing::VirtualLoop>(debug);
  // This runtime gets a loop but no HTTP client. The inner block destroys the tracker before the
  // previous runtime is put back.
  auto previous = rt::Runtime::install(std::make_shared<rt::Runtime>(loop));
  {
    Tallymeter tracker;
    tracker.set("account", "my_site");
    tracker.set("defaultTrackingServerBase", internal::TEST_DOMAIN);
    tracker.set("configURL", "http://h.example/c.xml");
    // Taken after the address is set, so that a task posted by the refused load is not mistaken
    // for one from `track()`.
    const std::size_t pending = loop->pendingCallbackCount();
    tracker.track();
    EXPECT_EQ(loop->pendingCallbackCount(), pending);  // no buffer check
    ASSERT_EQ(debug->lines().size(), 1u);
    EXPECT_NE(debug->lines()[0].find("No HTTP client"), std::string::npos);
  }
  rt::Runtime::install(previous);
}

}  // namespace
}  // namespace dw::measurement

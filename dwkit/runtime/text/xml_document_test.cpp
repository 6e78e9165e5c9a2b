/*
 * Exercises XmlDocument::parse and the element handles on small inline documents. The reading
 * cases follow handles from root() to attributes, text and searches while the document is alive,
 * since a handle only points into it. The refusal cases cover both the scan of the raw text that
 * runs before pugixml and the checks made on the parsed tree after it.
 */
#include "dwkit/runtime/text/xml_document.h"

#include <gtest/gtest.h>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {
namespace {

TEST(XmlDocument, ReadsElementsAttributesTextAndCdata) {
  XmlDocument doc = XmlDocument::parse(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<fontlist version=\"2\">\n"
      "  <!-- Embedded -->\n"
      "  <font name=\"Sans &amp; Serif\" id=\"1\"/>\n"
      "  <font name=\"Mono\" id=\"2\">plain <![CDATA[<raw> & text]]> &#233;</font>\n"
      "  <group><font name=\"Deep\" id=\"3\"/></group>\n"
      "</fontlist>");
  XmlElement root = doc.root();
  EXPECT_EQ(root.name(), "fontlist");
  EXPECT_EQ(root.attribute("version"), "2");
  EXPECT_EQ(root.attribute("missing"), std::nullopt);
  EXPECT_EQ(root.attributeOr("missing", "x"), "x");

  std::vector<XmlElement> fonts = root.children("font");
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(root.children().size(), 3u);  // the comment is not an element
  EXPECT_EQ(fonts[0].attribute("name"), "Sans & Serif");
  using Attrs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(fonts[0].attributes(), (Attrs{{"name", "Sans & Serif"}, {"id", "1"}}));
  // The text joins three nodes in order: "plain ", the CDATA content with its markup characters
  // untouched, and " &#233;", which decodes to the UTF-8 bytes C3 A9.
  EXPECT_EQ(fonts[1].text(), "plain <raw> & text \xC3\xA9");
  EXPECT_EQ(fonts[1].parent(), root);
  // The root's parent node is the document itself, which is not an element, so the handle is null.
  EXPECT_TRUE(root.parent().isNull());
  EXPECT_EQ(root.child("group").child("font").attribute("name"), "Deep");
  EXPECT_TRUE(root.child("nothing").isNull());
  // A null handle answers child() with another null handle, so lookups can be chained without a
  // test at every step.
  EXPECT_TRUE(root.child("nothing").child("font").isNull());
}

TEST(XmlDocument, FirstChildTextOnlyWhenTextComesFirst) {
  XmlDocument doc = XmlDocument::parse(
      "<r><a>x<b>y</b>z</a><c><b>y</b>x</c><d/><e> <!-- note -->\n<![CDATA[raw]]></e></r>");
  XmlElement root = doc.root();
  EXPECT_EQ(root.child("a").firstChildText(), "x");
  EXPECT_EQ(root.child("c").firstChildText(), std::nullopt);
  EXPECT_EQ(root.child("d").firstChildText(), std::nullopt);
  EXPECT_EQ(root.child("e").firstChildText(), "raw");  // blank text and comments are dropped
  EXPECT_EQ(XmlElement().firstChildText(), std::nullopt);
}

TEST(XmlDocument, FindsByAttributeValueInDocumentOrder) {
  XmlDocument doc =
      XmlDocument::parse("<a k=\"x\"><b k=\"y\"><c k=\"x\"/></b><d k=\"x\"/><e k=\"xx\"/></a>");
  // The starting element takes part in the search, and values are compared whole, so "a" is found
  // and "e" with "xx" is not.
  std::vector<XmlElement> found = doc.root().findAllByAttribute("k", "x");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name(), "a");
  EXPECT_EQ(found[1].name(), "c");
  EXPECT_EQ(found[2].name(), "d");
  EXPECT_EQ(doc.root().child("b").findByAttribute("k", "x").name(), "c");
  // The search stays inside the element it starts from.
  EXPECT_TRUE(doc.root().child("b").findByAttribute("k", "xx").isNull());
}

TEST(XmlDocument, RefusesMalformedTextAndDocumentTypes) {
  const char* cases[] = {
      "",
      "<a><b></a>",
      "just text",
      "<a x=\"1\" x=\"2\"/>",
      "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
      "<a/><b/>",
      "<a/>text after",
      "text before<a/>",
      "<a/><![CDATA[x]]>",
      "<a>&undeclared;</a>",
      "<a x=\"&undeclared;\"/>",
      "<a>fish & chips</a>",
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a>&#x110000;</a>",
      "<a>&#99999999999;</a>",
      "<a>\xFF</a>",
      "<a>\xC0\xAF</a>",      // overlong "/"
      "<a>\xED\xA0\x80</a>",  // a surrogate
      "<a x=\"\xE9\"/>",      // Latin-1, not UTF-8
      "<a>\x01</a>",
      "<!-- \xFF --><a/>",
  };
  // The rows are stopped at different stages. A bad byte is refused before comments are skipped,
  // so the one inside a comment counts too. "<a><b></a>" passes the raw scan and fails in pugixml,
  // and "<a/><b/>" fails at the count of root elements.
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(XmlDocument::parse(text), InvalidArgumentError);
  }
}

TEST(XmlDocument, KeepsWhatXmlAllowsBesideTheStrictChecks) {
  XmlDocument doc = XmlDocument::parse(
      "<?xml version=\"1.0\"?>\n<!-- & < in a comment -->\n<a x=\"1 &gt; 0 &amp; 'q'\" y='\"'>"
      "&lt;&#65;&#x42;\xEF\xBF\xBD\xC3\xA9<![CDATA[& <raw>]]><b/></a>\n<?pi & ?>\n");
  EXPECT_EQ(doc.root().attribute("x"), "1 > 0 & 'q'");
  EXPECT_EQ(doc.root().attribute("y"), "\"");
  // The bytes EF BF BD are a genuine U+FFFD. The decoder also returns that character for broken
  // input, so the scan compares the source bytes to tell the two apart.
  EXPECT_EQ(doc.root().text(), "<AB\xEF\xBF\xBD\xC3\xA9& <raw>");
  // A byte order mark before the document, not elsewhere.
  EXPECT_EQ(XmlDocument::parse("\xEF\xBB\xBF<?xml version=\"1.0\"?><b/>").root().name(), "b");
  // After the root has closed the depth is 0 again, so these bytes count as text outside the root
  // element.
  EXPECT_THROW(XmlDocument::parse("<b/>\xEF\xBB\xBF"), InvalidArgumentError);
}

TEST(XmlDocument, NestingIsLimitedLikeJson) {
  auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
      // The quoted "/>" must not end the tag. A scan that ignored quotes would take the element as
      // self-closing and count no level for it.
      text += "<e a=\"/>\">";
    }
    text += "<leaf/>";  // self-closing: no level of its own
    for (std::size_t i = 0; i < depth; ++i) {
      text += "</e>";
    }
    return text;
  };
  EXPECT_NO_THROW(XmlDocument::parse(nested(MAX_XML_DEPTH)));
  // The message is checked as well as the type, because malformed text throws the same exception
  // type; ADD_FAILURE covers the case where nothing is thrown.
  try {
    XmlDocument::parse(nested(MAX_XML_DEPTH + 1));
    ADD_FAILURE() << "accepted";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "XML nests deeper than 512 levels.");
  }
  // Far deeper, as a hostile remote configuration might be: refused, and nothing crashes.
  EXPECT_THROW(XmlDocument::parse(nested(200000)), InvalidArgumentError);
}

}  // namespace
}  // namespace dw::rt

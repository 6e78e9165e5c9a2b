// A read-only XML document and light element handles into it, for the shipped resource files,
// the framework configuration and remote configuration answers.
//
// clang-format off
//   dw::rt::XmlDocument doc = dw::rt::XmlDocument::parse(text);
//   for (const dw::rt::XmlElement& font : doc.root().children("font")) use(font.attribute("name"));
// clang-format on
//
// Parsing is strict about well-formedness. A document with a document type declaration is
// refused as a whole, so no internal or external entity can ever be declared or expanded; only
// the five predefined entities and numeric character references are decoded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace dw::rt {

// A handle to one element of an XmlDocument. It does not own anything: it stays valid while the
// document lives. A null handle (from a failed lookup) answers every query with empty results.
class XmlElement {
 public:
  XmlElement() = default;

  // True for a handle that names no element.
  bool isNull() const { return m_node == nullptr; }
  explicit operator bool() const { return m_node != nullptr; }

  // The element's name, as written (with a namespace prefix if it has one).
  std::string name() const;

  // The value of the named attribute, absent when the element has no such attribute.
  std::optional<std::string> attribute(std::string_view name) const;
  // The value of the named attribute, or `fallback` when it is absent.
  std::string attributeOr(std::string_view name, std::string_view fallback) const;
  // Every attribute as (name, value), in document order.
  std::vector<std::pair<std::string, std::string>> attributes() const;

  // The element children, in document order (text, comments and instructions are skipped).
  std::vector<XmlElement> children() const;
  // The element children with the given name, in document order.
  std::vector<XmlElement> children(std::string_view name) const;
  // The first element child with the given name, or a null handle.
  XmlElement child(std::string_view name) const;
  // The enclosing element, or a null handle for the document's root element.
  XmlElement parent() const;

  // The text directly inside the element: its text and CDATA children joined in order, entities
  // decoded. Text inside child elements is not included.
  std::string text() const;

  // The text of the element's first child node when that child is text or CDATA (entities
  // decoded), absent when the first child is an element or there is none. Whitespace-only text,
  // comments and processing instructions are dropped while parsing, so they never come first.
  std::optional<std::string> firstChildText() const;

  // The first element at or below this one (depth first, document order) whose attribute
  // `name` has exactly `value`, or a null handle.
  XmlElement findByAttribute(std::string_view name, std::string_view value) const;
  // Every such element, in document order.
  std::vector<XmlElement> findAllByAttribute(std::string_view name, std::string_view value) const;

  // Two handles are equal when they name the same element (or are both null).
  friend bool operator==(const XmlElement& a, const XmlElement& b) { return a.m_node == b.m_node; }

 private:
  friend class XmlDocument;
  explicit XmlElement(pugi::xml_node_struct* node) : m_node(node) {}
  pugi::xml_node_struct* m_node = nullptr;
};

// A parsed XML document. Movable, not copyable; element handles point into it.
class XmlDocument {
 public:
  // Parses UTF-8 XML text. Throws InvalidArgumentError naming the problem and its byte offset
  // when the text is not well-formed, has no root element, or holds a document type
  // declaration.
  static XmlDocument parse(std::string_view text);

  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  // The root element (never null for a parsed document).
  XmlElement root() const;

 private:
  XmlDocument();
  std::unique_ptr<pugi::xml_document> m_doc;
};

}  // namespace dw::rt

#include "dwkit/runtime/text/xml_document.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/internal/utf8.h"

namespace dw::rt {

namespace {

pugi::xml_node nodeOf(pugi::xml_node_struct* node) {
  return pugi::xml_node(node);
}

bool attributeMatches(const pugi::xml_node& node, std::string_view name, std::string_view value) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (name == a.name() && value == a.value()) {
      return true;
    }
  }
  return false;
}

// Depth-first, document-order walk over the elements at and below `start`, without recursion
// so that a deeply nested document cannot exhaust the stack. Stops when `visit` returns false.
template <class Visit>
void walkElements(pugi::xml_node start, Visit visit) {
  pugi::xml_node node = start;
  while (node) {
    if (node.type() == pugi::node_element && !visit(node)) {
      return;
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != start && !node.next_sibling()) {
      node = node.parent();
    }
    if (node == start) {
      return;
    }
    node = node.next_sibling();
  }
}

[[noreturn]] void refuse(const std::string& what, std::size_t offset) {
  throw InvalidArgumentError("XML is not well-formed: " + what + " at offset " +
                             std::to_string(offset) + ".");
}

bool isNameStart(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

// Whether `cp` is a character an XML document may hold.
bool isXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Checks a reference that starts with the '&' at `at`: one of the five predefined entities, or
// a character reference to a character XML allows. No other entity can have been declared.
void checkReference(std::string_view text, std::size_t at) {
  std::size_t end = text.find(';', at);
  if (end == std::string_view::npos || end - at > 12) {
    refuse("a bare \"&\"", at);
  }
  std::string_view name = text.substr(at + 1, end - at - 1);
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
    return;
  }
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t value = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
      int d = (c >= '0' && c <= '9')          ? c - '0'
              : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                              : -1;
      if (d < 0 || value > 0x10FFFF) {
        ok = false;
        break;
      }
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (ok && isXmlChar(value)) {
      return;
    }
    refuse("a character reference to no allowed character", at);
  }
  refuse("an undeclared entity \"" + std::string(name) + "\"", at);
}

// What pugixml lets through and XML does not, checked on the raw text before pugixml sees it:
// bytes that are not UTF-8 or characters XML forbids, references to undeclared entities, text
// outside the root element, and
// nesting deeper than MAX_XML_DEPTH (refused before any parser walks that deep). Comments,
// CDATA sections and processing instructions are skipped whole; the rest of well-formedness is
// pugixml's.
void checkText(std::string_view text) {
  std::size_t depth = 0;
  // A UTF-8 byte order mark may open the document (editors and some servers write one); it is
  // no text outside the root.
  std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  auto skipTo = [&](std::string_view end, std::size_t from) {
    std::size_t found = text.find(end, from);
    if (found == std::string_view::npos) {
      refuse("an unterminated construct", pos);
    }
    pos = found + end.size();
  };
  // Every character first: the skipped constructs must be valid UTF-8 and XML characters too.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      if (!isXmlChar(static_cast<unsigned char>(text[at]))) {
        refuse("a control character", start);
      }
      ++at;
      continue;
    }
    char32_t cp = internal::decodeUtf8(text, at);
    if (cp == internal::REPLACEMENT_CHARACTER && text.substr(start, 3) != "\xEF\xBF\xBD") {
      refuse("bytes that are not UTF-8", start);
    }
    if (!isXmlChar(cp)) {
      refuse("a character XML does not allow", start);
    }
  }
  while (pos < text.size()) {
    const char c = text[pos];
    if (depth == 0 && c != '<' && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      refuse("text outside the root element", pos);  // pugixml drops it silently
    }
    if (c == '&') {
      checkReference(text, pos);
      ++pos;
      continue;
    }
    if (c != '<') {
      ++pos;
      continue;
    }
    std::string_view rest = text.substr(pos);
    if (rest.starts_with("<!--")) {
      skipTo("-->", pos + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      skipTo("]]>", pos + 9);
    } else if (rest.starts_with("<?")) {
      skipTo("?>", pos + 2);
    } else if (rest.starts_with("<!")) {
      throw InvalidArgumentError("XML document type declarations are not supported.");
    } else if (rest.starts_with("</")) {
      if (depth > 0) {
        --depth;
      }
      skipTo(">", pos + 2);
    } else if (rest.size() > 1 && isNameStart(rest[1])) {
      // A start tag: its attribute values may hold '>' and references.
      std::size_t at = pos + 1;
      char quote = 0;
      while (at < text.size() && (quote != 0 || text[at] != '>')) {
        if (quote == 0 && (text[at] == '"' || text[at] == '\'')) {
          quote = text[at];
        } else if (quote != 0 && text[at] == quote) {
          quote = 0;
        } else if (quote != 0 && text[at] == '&') {
          checkReference(text, at);
        }
        ++at;
      }
      if (at >= text.size()) {
        refuse("an unterminated start tag", pos);
      }
      if (text[at - 1] != '/' && ++depth > MAX_XML_DEPTH) {
        throw InvalidArgumentError("XML nests deeper than " + std::to_string(MAX_XML_DEPTH) +
                                   " levels.");
      }
      pos = at + 1;
    } else {
      ++pos;  // pugixml names the fault
    }
  }
}

}  // namespace

std::string XmlElement::name() const {
  return m_node ? nodeOf(m_node).name() : "";
}

std::optional<std::string> XmlElement::attribute(std::string_view name) const {
  if (!m_node) {
    return std::nullopt;
  }
  for (pugi::xml_attribute a = nodeOf(m_node).first_attribute(); a; a = a.next_attribute()) {
    if (name == a.name()) {
      return std::string(a.value());
    }
  }
  return std::nullopt;
}

std::string XmlElement::attributeOr(std::string_view name, std::string_view fallback) const {
  std::optional<std::string> value = attribute(name);
  return value ? *value : std::string(fallback);
}

std::vector<std::pair<std::string, std::string>> XmlElement::attributes() const {
  std::vector<std::pair<std::string, std::string>> result;
  if (m_node) {
    for (pugi::xml_attribute a = nodeOf(m_node).first_attribute(); a; a = a.next_attribute()) {
      result.emplace_back(a.name(), a.value());
    }
  }
  return result;
}

std::vector<XmlElement> XmlElement::children() const {
  std::vector<XmlElement> result;
  if (m_node) {
    for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) {
        result.push_back(XmlElement(c.internal_object()));
      }
    }
  }
  return result;
}

std::vector<XmlElement> XmlElement::children(std::string_view name) const {
  std::vector<XmlElement> result;
  if (m_node) {
    for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element && name == c.name()) {
        result.push_back(XmlElement(c.internal_object()));
      }
    }
  }
  return result;
}

XmlElement XmlElement::child(std::string_view name) const {
  if (m_node) {
    for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element && name == c.name()) {
        return XmlElement(c.internal_object());
      }
    }
  }
  return {};
}

XmlElement XmlElement::parent() const {
  if (!m_node) {
    return {};
  }
  pugi::xml_node p = nodeOf(m_node).parent();
  return p.type() == pugi::node_element ? XmlElement(p.internal_object()) : XmlElement();
}

std::string XmlElement::text() const {
  std::string result;
  if (m_node) {
    for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        result += c.value();
      }
    }
  }
  return result;
}

std::optional<std::string> XmlElement::firstChildText() const {
  if (!m_node)
    return std::nullopt;
  pugi::xml_node first = nodeOf(m_node).first_child();
  if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)
    return std::string(first.value());
  return std::nullopt;
}

XmlElement XmlElement::findByAttribute(std::string_view name, std::string_view value) const {
  XmlElement found;
  if (m_node) {
    walkElements(nodeOf(m_node), [&](const pugi::xml_node& node) {
      if (attributeMatches(node, name, value)) {
        found = XmlElement(node.internal_object());
        return false;
      }
      return true;
    });
  }
  return found;
}

std::vector<XmlElement> XmlElement::findAllByAttribute(std::string_view name,
                                                       std::string_view value) const {
  std::vector<XmlElement> found;
  if (m_node) {
    walkElements(nodeOf(m_node), [&](const pugi::xml_node& node) {
      if (attributeMatches(node, name, value)) {
        found.push_back(XmlElement(node.internal_object()));
      }
      return true;
    });
  }
  return found;
}

XmlDocument::XmlDocument() : m_doc(std::make_unique<pugi::xml_document>()) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

XmlDocument XmlDocument::parse(std::string_view text) {
  checkText(text);
  XmlDocument doc;
  // parse_doctype keeps a declaration as a node so that it can be refused below; pugixml never
  // expands declared entities, and refusing the declaration keeps them from meaning anything.
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  pugi::xml_parse_result result =
      doc.m_doc->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result) {
    throw InvalidArgumentError(std::string("XML is not well-formed: ") + result.description() +
                               " at offset " + std::to_string(result.offset) + ".");
  }
  int roots = 0;
  for (pugi::xml_node c = doc.m_doc->first_child(); c; c = c.next_sibling()) {
    switch (c.type()) {
      case pugi::node_doctype:
        throw InvalidArgumentError("XML document type declarations are not supported.");
      case pugi::node_element:
        if (++roots > 1) {
          throw InvalidArgumentError("XML is not well-formed: more than one root element.");
        }
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        throw InvalidArgumentError("XML is not well-formed: text outside the root element.");
      default:
        break;
    }
  }
  if (!doc.m_doc->document_element()) {
    throw InvalidArgumentError("XML has no root element.");
  }
  // pugixml accepts an attribute twice in one element; XML does not, and a lookup would be
  // ambiguous.
  std::vector<std::string_view> names;
  walkElements(doc.m_doc->document_element(), [&names](const pugi::xml_node& node) {
    names.clear();
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      names.emplace_back(a.name());
    }
    std::sort(names.begin(), names.end());
    auto twice = std::adjacent_find(names.begin(), names.end());
    if (twice != names.end()) {
      throw InvalidArgumentError("XML is not well-formed: attribute \"" + std::string(*twice) +
                                 "\" appears twice in <" + node.name() + ">.");
    }
    return true;
  });
  return doc;
}

XmlElement XmlDocument::root() const {
  return XmlElement(m_doc->document_element().internal_object());
}

}  // namespace dw::rt

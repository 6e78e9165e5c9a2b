#include "dwkit/runtime/text/xml_document.h"

#include <pugixml.hpp>

#include <algorithm>

#include "dwkit/runtime/platform/errors.h"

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
  for (pugi::xml_node c = doc.m_doc->first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_doctype) {
      throw InvalidArgumentError("XML document type declarations are not supported.");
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

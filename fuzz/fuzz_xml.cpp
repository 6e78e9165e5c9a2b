// libFuzzer target for the XML reader: every input either parses or is refused with
// InvalidArgumentError, and a parsed document is walked whole (names, attributes, texts and the
// attribute search), as the tracker's remote configuration and the resource readers walk it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/xml_document.h"

namespace {

std::size_t walk(const dw::rt::XmlElement& element, std::size_t depth) {
  std::size_t n = element.name().size() + element.text().size() + depth;
  for (const auto& [name, value] : element.attributes()) {
    n += name.size() + value.size();
  }
  if (auto first = element.firstChildText()) {
    n += first->size();
  }
  for (const dw::rt::XmlElement& child : element.children()) {
    n += walk(child, depth + 1);  // bounded: the reader refuses deeper nesting
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    dw::rt::XmlDocument doc = dw::rt::XmlDocument::parse(text);
    volatile std::size_t sink = walk(doc.root(), 0);
    sink = sink + doc.root().findAllByAttribute("id", "a").size();
  } catch (const dw::rt::InvalidArgumentError&) {
  }
  return 0;
}

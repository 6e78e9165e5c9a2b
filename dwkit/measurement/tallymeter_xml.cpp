#include "dwkit/measurement/tallymeter_xml.h"

#include <exception>

#include "dwkit/measurement/internal/table_builder.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/text/xml_document.h"

namespace dw::measurement {

using internal::TableBuilder;

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i])
      return false;
  }
  return true;
}

// One element into `target`: only an element with content counts; its key is its name, or the
// "name" attribute of an "item" element; text first gives the text, otherwise a table of its
// child elements. `depth` counts the element's ancestors; an element nested deeper than the
// limit, or more elements than `MAX_ELEMENTS` in all, refuse the whole document.
void handleNode(const rt::XmlElement& element, TableBuilder& target, std::size_t depth,
                std::size_t& elements) {
  if (depth >= Tallymeter_XML::MAX_DEPTH) {
    throw rt::InvalidArgumentError("The configuration document nests elements deeper than " +
                                   std::to_string(Tallymeter_XML::MAX_DEPTH) + " levels.");
  }
  if (++elements > Tallymeter_XML::MAX_ELEMENTS) {
    throw rt::InvalidArgumentError("The configuration document holds more than " +
                                   std::to_string(Tallymeter_XML::MAX_ELEMENTS) + " elements.");
  }
  std::string key = element.name();
  std::optional<std::string> text = element.firstChildText();
  std::vector<rt::XmlElement> children = element.children();
  if (key.empty() || (!text && children.empty()))
    return;
  if (key == "item" && !element.attributes().empty()) {
    if (std::optional<std::string> name = element.attribute("name"))
      key = *name;
  }
  if (key.empty())
    return;
  if (text) {
    target.set(std::move(key), rt::Value(std::move(*text)));
    return;
  }
  TableBuilder table;
  for (const rt::XmlElement& child : children)
    handleNode(child, table, depth + 1, elements);
  target.set(std::move(key), std::move(table.table));
}

}  // namespace

Tallymeter_XML::Tallymeter_XML(Tallymeter& tracker)
    : m_tracker(tracker), m_loader(std::make_shared<rt::HttpLoader>()) {
  // The listeners live in the loader, which this object owns and which dies with it.
  m_onStatus = rt::makeListener([this](const rt::EventPtr& event) {
    m_status = static_cast<const rt::HttpStatusEvent&>(*event).status();
  });
  m_onComplete = rt::makeListener([this](const rt::EventPtr&) {
    if (m_status >= 200 && m_status < 300) {
      std::string body = m_loader->data();
      finish(&body);
    } else {
      finish(nullptr);
    }
  });
  m_onIoError = rt::makeListener([this](const rt::EventPtr&) { finish(nullptr); });
  m_loader->addEventListener(rt::HttpStatusEvent::HTTP_STATUS, m_onStatus);
  m_loader->addEventListener(rt::IoEventType::COMPLETE, m_onComplete);
  m_loader->addEventListener(rt::IoErrorEvent::IO_ERROR, m_onIoError);
}

Tallymeter_XML::~Tallymeter_XML() {
  m_loader->close();
}

void Tallymeter_XML::setUrl(std::string url) {
  m_url = std::move(url);
  if (m_url.empty())
    return;
  if (m_applying) {
    // A document that names another document: documents that keep naming each other would
    // load for ever and hold the queued calls with them.
    if (++m_chainedLoads > MAX_CHAINED_LOADS) {
      rt::Runtime::current().debug().write(
          "Tallymeter: remote configuration " + m_url + " is not loaded: more than " +
          std::to_string(MAX_CHAINED_LOADS) + " documents in a row each named the next");
      return;
    }
  } else {
    m_chainedLoads = 0;
  }
  if (Tallymeter::isSet(m_tracker.get("ssl"))) {
    if (startsWithIgnoringCase(m_url, "http://"))
      m_url.erase(0, 7);
    if (!startsWithIgnoringCase(m_url, "https://"))
      m_url.insert(0, "https://");
  } else if (!startsWithIgnoringCase(m_url, "http://") &&
             !startsWithIgnoringCase(m_url, "https://")) {
    m_url.insert(0, "http://");
  }
  m_loaded = false;
  m_status = 0;
  rt::HttpRequest request;
  request.url = m_url;
  try {
    m_loader->load(request);
  } catch (const std::exception&) {
    // Refused at once: end the load as a failed one, like any other failure, but never inside
    // the assignment that started it.
    m_loader->close();
    rt::Runtime::current().loop().post(m_life.bind([this] {
      if (!m_loader->isLoading() && !m_loaded)
        finish(nullptr);
    }));
  }
}

rt::Value Tallymeter_XML::parseDocument(const std::string& xmlText) {
  rt::XmlDocument doc = rt::XmlDocument::parse(xmlText);
  TableBuilder data;
  rt::XmlElement root = doc.root();
  std::size_t elements = 0;
  if (root.name() == "config")
    handleNode(root, data, 0, elements);
  return std::move(data.table);
}

void Tallymeter_XML::finish(const std::string* body) {
  m_data = rt::Value::object();
  if (body) {
    try {
      m_data = parseDocument(*body);
    } catch (const rt::Error& e) {
      // Not well-formed, or nested too deep: an empty document.
      rt::Runtime::current().debug().write(std::string("Tallymeter: remote configuration ") +
                                           m_url + " is refused: " + e.what());
    }
  }
  // Set before the tracker applies the table: a document that itself assigns another
  // `configURL` starts a new load, which must be able to clear the flag again.
  m_loaded = true;
  if (m_onDataReady.empty())
    return;
  // Applying the table may destroy the tracker, and this loader with it.
  const rt::LifeToken life = m_life.token();
  struct Applying {
    bool& flag;
    rt::LifeToken life;
    ~Applying() {
      if (life.alive())
        flag = false;
    }
  } applying{m_applying, life};
  m_applying = true;
  m_tracker.callMember(m_onDataReady, {m_data});
}

}  // namespace dw::measurement

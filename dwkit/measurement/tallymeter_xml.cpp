#include "dwkit/measurement/tallymeter_xml.h"

#include <exception>

#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/text/xml_document.h"

namespace dw::measurement {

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
// child elements.
void handleNode(const rt::XmlElement& element, rt::Value& target) {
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
    target.set(key, std::move(*text));
    return;
  }
  rt::Value table = rt::Value::object();
  for (const rt::XmlElement& child : children)
    handleNode(child, table);
  target.set(key, std::move(table));
}

}  // namespace

Tallymeter_XML::Tallymeter_XML(Tallymeter& tracker)
    : m_tracker(tracker),
      m_loader(std::make_shared<rt::HttpLoader>()),
      m_alive(std::make_shared<bool>(true)) {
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
    std::weak_ptr<bool> alive = m_alive;
    rt::Runtime::current().loop().post([this, alive] {
      if (alive.lock() && !m_loader->isLoading() && !m_loaded)
        finish(nullptr);
    });
  }
}

rt::Value Tallymeter_XML::parseDocument(const std::string& xmlText) {
  rt::XmlDocument doc = rt::XmlDocument::parse(xmlText);
  rt::Value data = rt::Value::object();
  rt::XmlElement root = doc.root();
  if (root.name() == "config")
    handleNode(root, data);
  return data;
}

void Tallymeter_XML::finish(const std::string* body) {
  m_data = rt::Value::object();
  if (body) {
    try {
      m_data = parseDocument(*body);
    } catch (const rt::Error&) {
      // Not well-formed: an empty document.
    }
  }
  // Set before the tracker applies the table: a document that itself assigns another
  // `configURL` starts a new load, which must be able to clear the flag again.
  m_loaded = true;
  if (!m_onDataReady.empty())
    m_tracker.callMember(m_onDataReady, {m_data});
}

}  // namespace dw::measurement

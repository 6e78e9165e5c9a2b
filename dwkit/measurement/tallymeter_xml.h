// The tracker's remote-configuration loader: it fetches an XML document over HTTP, turns it into
// a nested table of texts and hands that table to the tracker operation named by
// `onDataReady` (the tracker sets "variableOverridesApply", so the document's settings last).
// While a load runs `loaded()` is false and the tracker queues its calls.
//
// clang-format off
//   Tallymeter_XML loader(tracker);
//   loader.setOnDataReady("variableOverridesApply");
//   loader.setUrl("config.example.test/tracking.xml");   // normalised to http:// or https://
// clang-format on
//
// Document form: the root must be "config"; each element with content gives one key (its name,
// or the "name" attribute of an "item" element), whose value is the element's text when text
// comes first, else a table of its child elements. The parsed table holds the root's content
// under "config".
//
// A load always ends: a transport failure, an answer with an error status, a document that does
// not parse, nests deeper than `MAX_DEPTH` or holds more than `MAX_ELEMENTS` elements, and a
// root other than "config" all count as an empty document, so nothing is applied and `loaded()`
// becomes true again (a refused document is named on the debug output). The tracker owns its
// loader; destroying the loader cancels its request. Completion comes as a loop task, never
// inside `setUrl`.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/net/http_loader.h"
#include "dwkit/runtime/text/value.h"

namespace dw::measurement {

class Tallymeter;

class Tallymeter_XML {
 public:
  // The deepest nesting of elements a document may have (the root counts as one level); a
  // deeper document is refused as a whole, as a failed load.
  static constexpr std::size_t MAX_DEPTH = 64;
  // The most elements a document may hold; a larger one is refused as a whole, as a failed
  // load (a real configuration holds some dozens).
  static constexpr std::size_t MAX_ELEMENTS = 2000;
  // How many documents in a row may each start the load of the next by naming another
  // `configURL`; the load a further one asks for is not started (with a debug line), so that
  // documents naming each other cannot keep the tracker loading, and its calls queued, for
  // ever. Loads started otherwise begin a new row.
  static constexpr int MAX_CHAINED_LOADS = 8;

  // A loader serving `tracker`, which must outlive it. Makes the HTTP loader (the runtime's
  // client) and listens for its answers.
  explicit Tallymeter_XML(Tallymeter& tracker);
  ~Tallymeter_XML();
  Tallymeter_XML(const Tallymeter_XML&) = delete;
  Tallymeter_XML& operator=(const Tallymeter_XML&) = delete;

  // The name of the tracker's operation called with the parsed table; empty calls nothing.
  const std::string& onDataReady() const noexcept { return m_onDataReady; }
  void setOnDataReady(std::string name) { m_onDataReady = std::move(name); }

  // The last parsed document (a table; empty before the first load and after a failed one).
  const rt::Value& data() const noexcept { return m_data; }

  // False from the start of a load until its completion has been handled.
  bool loaded() const noexcept { return m_loaded; }

  // The document's address after normalisation.
  const std::string& url() const noexcept { return m_url; }

  // Stores `url` normalised and, when it is not empty, starts loading it, replacing a load
  // still under way. Under the tracker's `ssl` a leading "http://" goes and "https://" is put in
  // front unless there; otherwise an address with neither scheme gets "http://" (scheme tests
  // ignore case). An address the HTTP client refuses at once ends the load as a failed one on
  // the next loop turn.
  void setUrl(std::string url);

  // The nested table of `xmlText` by the document form above: {"config": {...}} for a "config"
  // root, an empty table for any other root. Throws InvalidArgumentError when the text is not
  // well-formed XML, declares a document type, nests deeper than `MAX_DEPTH` or holds more
  // than `MAX_ELEMENTS` elements.
  static rt::Value parseDocument(const std::string& xmlText);

 private:
  void finish(const std::string* body);

  Tallymeter& m_tracker;
  std::string m_onDataReady;
  rt::Value m_data = rt::Value::object();
  bool m_loaded = true;
  std::string m_url;
  int m_status = 0;
  bool m_applying = false;  // the parsed table is being applied
  int m_chainedLoads = 0;   // loads started in a row by applied documents
  std::shared_ptr<rt::HttpLoader> m_loader;
  rt::ListenerHandle m_onStatus;
  rt::ListenerHandle m_onComplete;
  rt::ListenerHandle m_onIoError;
  // Last: expires the queued completion of a refused address before anything else goes.
  rt::LifeGuard m_life;
};

}  // namespace dw::measurement

// The loading information of some content: where it came from and the start parameters it was
// handed, and the sender of notices about its loading.
//
// Two kinds exist. An image loader's (`loader->contentLoaderInfo()`) reports on the loader's
// content, kept apart from the loader so that its notices never mix with those a loader sends on
// itself (a derived loader relays those of its own fetch there):
//   "complete"   (EventBase)     the picture is decoded and is now the loader's content;
//   "ioError"    (IoErrorEvent)  the bytes could not be fetched or are no image the loader can
//                                decode (the text says why);
//   "httpStatus" (HttpStatusEvent) the status of the answer of the loader's own fetch.
// The application's own is the stage's (`stage->loaderInfo()`): the host sets the address the
// application was started from and its start parameters, and every display object below the
// stage reads them through `DisplayObject::loaderInfo()`.
//
//   stage->loaderInfo()->setUrl("https://apps.example/editor?s_pageName=Home");
//   stage->loaderInfo()->setParameters(table);   // {"s_prop1": "x", ...}
#pragma once

#include <string>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt {

class Loader;

class LoaderInfo : public EventSender {
 public:
  // Loading information of no loader: empty address and no start parameters until set.
  LoaderInfo() = default;

  // The loader whose content this reports on, or null (the application's own information, or
  // a loader that is gone). Not owning.
  Loader* loader() const { return m_loader; }

  // The address the content was loaded from; empty when unknown.
  const std::string& url() const noexcept { return m_url; }
  void setUrl(std::string url) { m_url = std::move(url); }

  // The start parameters handed to the content: a table of names and values, empty until set.
  const Value& parameters() const noexcept { return m_parameters; }
  // Replaces the start parameters; anything but a table gives an empty table.
  void setParameters(Value parameters) {
    m_parameters = parameters.isObject() ? std::move(parameters) : Value::object();
  }

 private:
  friend class Loader;
  explicit LoaderInfo(Loader* loader) : m_loader(loader) {}

  Loader* m_loader = nullptr;
  std::string m_url;
  Value m_parameters = Value::object();
};

}  // namespace dw::rt

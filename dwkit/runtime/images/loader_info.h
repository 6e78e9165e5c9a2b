// The sender of an image loader's notices about its content, kept apart from the loader so
// that they never mix with notices a loader sends on itself (a derived loader relays those of
// its own fetch there). Listen on `loader->contentLoaderInfo()`:
//   "complete"   (EventBase)     the picture is decoded and is now the loader's content;
//   "ioError"    (IoErrorEvent)  the bytes could not be fetched or are no image the loader can
//                                decode (the text says why);
//   "httpStatus" (HttpStatusEvent) the status of the answer of the loader's own fetch.
#pragma once

#include "dwkit/runtime/events/event_sender.h"

namespace dw::rt {

class Loader;

class LoaderInfo : public EventSender {
 public:
  // The loader whose content this reports on, or null once that loader is gone. Not owning.
  Loader* loader() const { return m_loader; }

 private:
  friend class Loader;
  explicit LoaderInfo(Loader* loader) : m_loader(loader) {}

  Loader* m_loader;
};

}  // namespace dw::rt

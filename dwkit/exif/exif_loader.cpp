#include "dwkit/exif/exif_loader.h"

#include <string>

#include "dwkit/runtime/net/http_loader.h"
#include "dwkit/runtime/events/io_events.h"

namespace dw::exif {

namespace {

// Notices of a fetch that the runtime's HTTP layer may send besides status, failure and
// completion.
constexpr const char* OPEN = "open";
constexpr const char* PROGRESS = "progress";

}  // namespace

ExifLoader::ExifLoader() {
  // The listeners may hold `this`: they are registered by weak reference, their handles belong
  // to this loader, and the fetch they listen to dies with it (cancelling its request).
  m_onRelay = rt::makeListener([this](const rt::EventPtr& event) { relay(event); });
  m_onComplete = rt::makeListener([this](const rt::EventPtr& event) { fetchCompleted(event); });
}

ExifLoader::~ExifLoader() = default;

void ExifLoader::load(const rt::HttpRequest& request, std::optional<rt::LoaderContext> context) {
  m_context = std::move(context);
  m_request.reset();
  rt::HttpRequest binary = request;
  binary.dataFormat = rt::HttpDataFormat::BINARY;
  auto fetch = std::make_unique<rt::HttpLoader>();
  constexpr bool WEAK = true;
  for (const char* type :
       {rt::IoErrorEvent::IO_ERROR, PROGRESS, OPEN, rt::HttpStatusEvent::HTTP_STATUS,
        rt::SecurityErrorEvent::SECURITY_ERROR}) {
    fetch->addEventListener(type, m_onRelay, false, 0, WEAK);
  }
  fetch->addEventListener(rt::IoEventType::COMPLETE, m_onComplete, false, 0, WEAK);
  fetch->load(binary);
  m_request = std::move(fetch);
}

bool ExifLoader::letBytesLoad(const rt::ByteBuffer&) {
  return true;
}

void ExifLoader::loadBytes(const rt::ByteBuffer& bytes, std::optional<rt::LoaderContext> context) {
  if (!letBytesLoad(bytes)) {
    return;
  }
  // A view from the first byte: the parse moves its own cursor, not the caller's.
  rt::ByteBuffer cursor = rt::ByteBuffer::view(bytes.bytes());
  m_exif = std::make_shared<const ExifInfo>(cursor, true);
  rt::Loader::loadBytes(bytes, std::move(context));
}

void ExifLoader::close() {
  m_request.reset();
  rt::Loader::close();
}

void ExifLoader::relay(const rt::EventPtr& event) {
  if (event->type() == rt::IoErrorEvent::IO_ERROR) {
    m_request.reset();  // the fetch has ended
  }
  dispatchEvent(event);
}

void ExifLoader::fetchCompleted(const rt::EventPtr& event) {
  // The fetch has ended: it leaves the loader here and lives on this frame while its bytes are
  // in use, so a derived loader may start the next fetch or close from inside loadBytes.
  std::unique_ptr<rt::HttpLoader> request = std::move(m_request);
  if (!request) {
    return;
  }
  const std::string& body = request->data();
  rt::ByteBuffer bytes =
      rt::ByteBuffer::view({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  try {
    loadBytes(bytes, m_context);
  } catch (const rt::EndOfDataError& e) {
    // The bytes end inside their EXIF block: nothing is decoded. The listeners learn of the
    // failure instead of the completion.
    dispatchEvent(std::make_shared<rt::IoErrorEvent>(
        rt::IoErrorEvent::IO_ERROR, false, false,
        std::string("The image's EXIF data ends before its end: ") + e.what()));
    return;
  }
  dispatchEvent(event);
}

}  // namespace dw::exif

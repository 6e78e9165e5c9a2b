// An image loader that also reads EXIF metadata. Given a request it fetches the image's bytes
// over HTTP, parses their EXIF block into `exif()` and hands the same bytes to the runtime
// loader's decoding; given bytes it parses and decodes them the same way.
//
// clang-format off
//   auto loader = std::make_shared<dw::exif::ExifLoader>();
//   loader->addEventListener(dw::rt::IoEventType::COMPLETE, onFetched);   // exif() is set
//   loader->contentLoaderInfo()->addEventListener(dw::rt::IoEventType::COMPLETE, onPicture);
//   loader->load(request);
// clang-format on
//
// Notices on the loader itself are those of its fetch, sent on at once: "open", "progress",
// "httpStatus", "ioError", "securityError" and, once the bytes are parsed and their decoding has
// started, "complete". The decoded picture is reported later, on `contentLoaderInfo()` (see
// rt::Loader). A fetch whose bytes end inside their EXIF block ends in an "ioError" on the
// loader instead of "complete": nothing is decoded and `exif()` keeps its value.
#pragma once

#include <memory>
#include <optional>

#include "dwkit/exif/exif_info.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/net/http_request.h"
#include "dwkit/runtime/images/loader.h"

namespace dw::rt {
class HttpLoader;
}

namespace dw::exif {

class ExifLoader : public rt::Loader {
 public:
  ExifLoader();
  // Cancels the fetch under way, and (through the base) the decoding.
  ~ExifLoader() override;

  // The metadata of the last bytes the loader accepted, or null before the first. Bytes that
  // are no JPEG with an EXIF segment first give an ExifInfo without header, directories or
  // thumbnail. Shared: it stays valid when later bytes replace it.
  const std::shared_ptr<const ExifInfo>& exif() const { return m_exif; }

  // Keeps `context` for the decoding, fetches `request` with the runtime's HTTP client with the
  // answer taken as raw bytes, and sends the fetch's notices on from this loader (see the top of
  // this file). A fetch still under way is cancelled first: its notices never come. Throws
  // InvalidOperationError when no HTTP client is installed and what HttpClient::start throws
  // for a bad request; nothing is sent then. Calls nothing back before it returns.
  void load(const rt::HttpRequest& request, std::optional<rt::LoaderContext> context = {}) override;

  // Whether the loader takes `bytes`; true here. A derived loader may refuse bytes by returning
  // false: they are then neither parsed nor decoded, silently.
  virtual bool letBytesLoad(const rt::ByteBuffer& bytes);

  // Asks letBytesLoad; if it accepts, parses `bytes` from their first byte (JPEG validation on)
  // into a new ExifInfo that becomes `exif()` before this returns, then hands the same bytes and
  // `context` to the base loader's decoding. Bytes that end inside their EXIF block throw
  // rt::EndOfDataError: `exif()` keeps its value and no decoding starts. The caller's buffer is
  // not moved. Calls nothing back before it returns.
  void loadBytes(const rt::ByteBuffer& bytes,
                 std::optional<rt::LoaderContext> context = {}) override;

  // Cancels the fetch under way and the decoding; their notices never come.
  void close() override;

 private:
  void relay(const rt::EventPtr& event);
  void fetchCompleted(const rt::EventPtr& event);

  std::shared_ptr<const ExifInfo> m_exif;
  std::unique_ptr<rt::HttpLoader> m_request;  // the fetch in progress, if any
  std::optional<rt::LoaderContext> m_context;
  rt::ListenerHandle m_onRelay;
  rt::ListenerHandle m_onComplete;
};

}  // namespace dw::exif

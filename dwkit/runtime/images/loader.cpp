#include "dwkit/runtime/images/loader.h"

#include <vector>

#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/images/internal/image_decoder.h"
#include "dwkit/runtime/net/http_loader.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::rt {

// One decoding. The work touches only `bytes` and `result`, never the loader, so it may run on
// a worker thread; the result is taken up on the loop thread.
struct Loader::Decode {
  std::vector<std::uint8_t> bytes;
  std::uint64_t maxDecodedBytes = LoaderContext::DEFAULT_MAX_DECODED_BYTES;
  internal::DecodedImage result;
  bool cancelled = false;    // loop thread only
  Loader* loader = nullptr;  // valid while not cancelled
  Loop* loop = nullptr;      // runs the work; valid while `loopLife` is alive
  LifeToken loopLife;
  WorkId work = 0;

  void run() {
    result = internal::decodeImage(bytes, maxDecodedBytes);
    // The copy of the image bytes is not needed any more; give its memory back at once.
    std::vector<std::uint8_t>().swap(bytes);
  }
};

Loader::Loader() : m_info(new LoaderInfo(this)) {}

Loader::~Loader() {
  cancelWork();
  m_info->m_loader = nullptr;
}

void Loader::load(const HttpRequest& request, std::optional<LoaderContext> context) {
  cancelWork();
  removeContent();
  if (!m_fetch) {
    // The listeners may hold `this`: the fetch belongs to this loader and its destruction
    // cancels the request, so they are never called after the loader is gone.
    m_fetch = std::make_unique<HttpLoader>();
    m_onFetchStatus = makeListener([this](const EventPtr& event) { report(event); });
    m_onFetchError = makeListener([this](const EventPtr& event) { report(event); });
    m_onFetchComplete = makeListener([this](const EventPtr&) {
      const std::string& body = m_fetch->data();
      startDecode({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()},
                  m_fetchContext);
    });
    m_fetch->addEventListener(HttpStatusEvent::HTTP_STATUS, m_onFetchStatus);
    m_fetch->addEventListener(IoErrorEvent::IO_ERROR, m_onFetchError);
    m_fetch->addEventListener(IoEventType::COMPLETE, m_onFetchComplete);
  }
  m_fetchContext = std::move(context);
  HttpRequest binary = request;
  binary.dataFormat = HttpDataFormat::BINARY;
  if (!binary.maxAnswerBytes) {
    binary.maxAnswerBytes = MAX_FETCH_BYTES;
  }
  m_fetch->load(binary);
}

void Loader::loadBytes(const ByteBuffer& bytes, std::optional<LoaderContext> context) {
  cancelWork();
  removeContent();
  startDecode(bytes.bytes(), context);
}

void Loader::close() {
  cancelWork();
}

void Loader::cancelWork() {
  if (m_decode) {
    m_decode->cancelled = true;
    if (m_decode->loopLife.alive()) {
      // Not yet picked up by a worker: it never runs. One already running ends unreported.
      m_decode->loop->cancelWork(m_decode->work);
    }
    m_decode.reset();
  }
  if (m_fetch) {
    m_fetch->close();
  }
}

void Loader::removeContent() {
  if (m_content) {
    std::shared_ptr<Bitmap> old = std::move(m_content);
    m_content.reset();
    removeChild(*old);
  }
}

void Loader::startDecode(std::span<const std::uint8_t> bytes,
                         const std::optional<LoaderContext>& context) {
  auto decode = std::make_shared<Decode>();
  decode->bytes.assign(bytes.begin(), bytes.end());
  if (context) {
    decode->maxDecodedBytes = context->maxDecodedBytes;
  }
  decode->loader = this;
  m_decode = decode;

  Loop& loop = Runtime::current().loop();
  decode->loop = &loop;
  decode->loopLife = loop.lifeToken();
  // Both functions keep the decoding alive until the loop is done with them; the work runs on a
  // worker thread where the loop has them.
  decode->work = loop.queueWork([decode] { decode->run(); },
                                [decode] {
                                  if (!decode->cancelled) {
                                    decode->loader->finishDecode(*decode);
                                  }
                                });
}

void Loader::finishDecode(Decode& decode) {
  m_decode.reset();  // the caller keeps `decode` alive
  if (!decode.result.ok()) {
    report(std::make_shared<IoErrorEvent>(IoErrorEvent::IO_ERROR, false, false,
                                          std::move(decode.result.error)));
    return;
  }
  auto picture = std::make_shared<Bitmap>(decode.result.width, decode.result.height,
                                          std::move(decode.result.pixels));
  removeContent();
  m_content = picture;
  addChild(picture);
  report(std::make_shared<EventBase>(IoEventType::COMPLETE));
}

void Loader::report(const EventPtr& notice) {
  // A listener may destroy this loader; the info object and the notice live on until the
  // dispatch ends, and nothing here touches the loader afterwards.
  std::shared_ptr<LoaderInfo> info = m_info;
  info->dispatchEvent(notice);
}

}  // namespace dw::rt

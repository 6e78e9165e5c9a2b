#include "dwkit/runtime/images/loader.h"

#include <uv.h>

#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/net/http_loader.h"
#include "dwkit/runtime/images/internal/image_decoder.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/loop/uv_loop.h"

namespace dw::rt {

// One decoding. The work touches only `bytes` and `result`, never the loader, so it may run on
// a worker thread; the result is taken up on the loop thread.
struct Loader::Decode {
  std::vector<std::uint8_t> bytes;
  std::uint64_t maxDecodedBytes = LoaderContext::DEFAULT_MAX_DECODED_BYTES;
  internal::DecodedImage result;
  bool cancelled = false;    // loop thread only
  Loader* loader = nullptr;  // valid while not cancelled
  uv_work_t request{};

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
    if (m_decode->request.loop != nullptr) {
      // Not yet picked up by a worker: it never runs. One already running ends unreported.
      uv_cancel(reinterpret_cast<uv_req_t*>(&m_decode->request));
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
  if (auto* uv = dynamic_cast<UvLoop*>(&loop)) {
    // The request keeps the decoding alive until libuv hands it back.
    auto* holder = new std::shared_ptr<Decode>(decode);
    decode->request.data = holder;
    int rc = uv_queue_work(
        uv->native(), &decode->request,
        [](uv_work_t* req) { (*static_cast<std::shared_ptr<Decode>*>(req->data))->run(); },
        [](uv_work_t* req, int) {
          auto* h = static_cast<std::shared_ptr<Decode>*>(req->data);
          std::shared_ptr<Decode> d = std::move(*h);
          delete h;
          if (d->cancelled) {
            return;
          }
          // The notice's listeners run here, inside libuv: nothing may escape into it.
          try {
            d->loader->finishDecode(*d);
          } catch (...) {
            try {
              static_cast<UvLoop*>(req->loop->data)
                  ->debug()
                  .write(stackTraceText(std::current_exception()));
            } catch (...) {
              // A failing debug sink must not take the loop down.
            }
          }
        });
    if (rc == 0) {
      return;
    }
    delete holder;  // could not queue: decode in a task instead
    decode->request = uv_work_t{};
  }
  std::weak_ptr<Decode> weak = decode;
  loop.post([weak] {
    std::shared_ptr<Decode> d = weak.lock();
    if (!d || d->cancelled) {
      return;
    }
    d->run();
    d->loader->finishDecode(*d);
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

// The runtime's image loader: a display-tree node that decodes image bytes (JPEG or PNG)
// asynchronously and shows the decoded picture as its content, a Bitmap that becomes its only
// child. It loads from an address (fetching the bytes over the runtime's HTTP client) or from
// bytes in memory.
//
// clang-format off
//   auto loader = std::make_shared<dw::rt::Loader>();
//   loader->contentLoaderInfo()->addEventListener(dw::rt::IoEventType::COMPLETE, onPicture);
//   loader->contentLoaderInfo()->addEventListener(dw::rt::IoErrorEvent::IO_ERROR, onFailure);
//   loader->loadBytes(bytes);         // decodes on a worker thread
//   ...                               // later, on the loop: "complete", loader->content() set
// clang-format on
//
// Notices about the content go out on `contentLoaderInfo()` (see loader_info.h), never on the
// loader itself, which stays free for notices of classes built on it. They come as queued tasks
// on the loop, never inside the call that started the work. Decoding runs on libuv's worker
// threads when the runtime's loop is a UvLoop, otherwise in a queued task on the loop. One load
// at a time: starting another cancels the fetch or decoding under way, whose notices never come.
// Destroying the loader cancels the same way.
#pragma once

#include <memory>
#include <optional>

#include "dwkit/runtime/images/bitmap.h"
#include "dwkit/runtime/files/byte_buffer.h"
#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/net/http_request.h"
#include "dwkit/runtime/images/loader_context.h"
#include "dwkit/runtime/images/loader_info.h"

namespace dw::rt {

class HttpLoader;

class Loader : public DisplayObjectContainer {
 public:
  Loader();
  // Cancels the fetch and the decoding under way; nothing is called back afterwards.
  ~Loader() override;

  // Fetches `request`'s address as raw bytes with the runtime's HTTP client (the request's data
  // format is forced to binary) and decodes the answer's body with `context` (defaults without
  // one). The answer's status is reported as "httpStatus", a failed fetch as "ioError", both on
  // `contentLoaderInfo()`. Removes the current content and cancels what is under way first.
  // Throws InvalidOperationError when no HTTP client is installed and what HttpClient::start
  // throws for a bad request; nothing is reported then. Calls nothing back before it returns.
  virtual void load(const HttpRequest& request, std::optional<LoaderContext> context = {});

  // Decodes a copy of `bytes` (all of them, whatever the buffer's read position) with `context`.
  // Removes the current content and cancels what is under way first. Reports "complete" or
  // "ioError" later on `contentLoaderInfo()`; calls nothing back before it returns.
  virtual void loadBytes(const ByteBuffer& bytes, std::optional<LoaderContext> context = {});

  // Cancels the fetch and the decoding under way; their notices never come. The content stays.
  virtual void close();

  // The decoded picture (also the loader's only child), or null before one is decoded.
  const std::shared_ptr<Bitmap>& content() const { return m_content; }

  // The sender of the content notices. Shared: it may outlive the loader, whose pointer it then
  // clears.
  const std::shared_ptr<LoaderInfo>& contentLoaderInfo() const { return m_info; }

 private:
  struct Decode;

  void cancelWork();
  void removeContent();
  void startDecode(std::span<const std::uint8_t> bytes,
                   const std::optional<LoaderContext>& context);
  void finishDecode(Decode& decode);
  void report(const EventPtr& notice);

  std::shared_ptr<LoaderInfo> m_info;
  std::shared_ptr<Bitmap> m_content;
  std::unique_ptr<HttpLoader> m_fetch;
  std::optional<LoaderContext> m_fetchContext;
  ListenerHandle m_onFetchStatus;
  ListenerHandle m_onFetchComplete;
  ListenerHandle m_onFetchError;
  std::shared_ptr<Decode> m_decode;
};

}  // namespace dw::rt

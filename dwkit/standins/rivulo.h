// Our model of the runtime's network streams and their stream monitor, reduced to what
// automatic media tracking reads of them.
//
// A `Rivulo` plays one media resource from an address: it has a playhead time, an information
// record (address, resource name, metadata table) and sends its status notices as
// "netStatus" StatusReportEvents whose code is a "Rivulo.*" text. A stream draws nothing by
// itself and hangs in no container; it is a display node only so that it can be handed to
// whatever takes nodes (the media module's `attach`).
//
// The `RivuloMonitor` lists the live streams and announces each new one with a
// "rivuloCreated" RivuloCreatedEvent. The platform offers it to automatic media tracking
// through `MediaStreamMonitor::setFactory`.
//
// clang-format off
//   auto stream = std::make_shared<Rivulo>();
//   stream->setInfo("rtmp://media.example/clips", "a.mp4");
//   stream->setMetadata(table);                    // {"duration": 60.9, "title": ...}
//   stream->setTime(10);
//   stream->notifyStatus("Rivulo.Play.Start");     // listeners get the notice at once
// clang-format on
//
// Loop thread only; notices go out synchronously.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/measurement/tallymeter_module_media_players.h"
#include "dwkit/runtime/display/display_object.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/text/value.h"

namespace dw::standins {

class Rivulo : public rt::DisplayObject, public measurement::MediaStream {
 public:
  static constexpr const char* QUALIFIED_CLASS_NAME = "dw.rt.net::Rivulo";

  // The stream's information record: address ("uri"), resource name ("resourceName") and
  // the metadata table ("metaData", absent until the stream has read it); absent while the
  // stream has no resource.
  rt::Value info() const override { return m_info; }
  // Gives the stream a resource: address and resource name (either may be empty).
  void setInfo(std::string uri, std::string resourceName);
  // Sets the metadata table of the stream's resource (a table; absent removes it). Needs a
  // resource (`setInfo`) first; without one it does nothing.
  void setMetadata(rt::Value metadata);

  // The playhead in seconds.
  double time() const override { return m_time; }
  void setTime(double seconds) { m_time = seconds; }

  // Dispatches a "netStatus" notice with status `code` and level "status" before returning.
  void notifyStatus(const std::string& code);

 private:
  rt::Value m_info;
  double m_time = 0;
};

// The new-stream notice of the stream monitor.
class RivuloCreatedEvent : public rt::EventBase, public measurement::MediaStreamCreatedNotice {
 public:
  static constexpr const char* RIVULO_CREATED = "rivuloCreated";
  explicit RivuloCreatedEvent(std::shared_ptr<Rivulo> stream);
  const std::shared_ptr<Rivulo>& stream() const noexcept { return m_stream; }
  std::shared_ptr<rt::DisplayObject> createdStream() const override { return m_stream; }
  std::shared_ptr<rt::EventBase> clone() const override;
  std::string toString() const override;

 private:
  std::shared_ptr<Rivulo> m_stream;
};

class RivuloMonitor : public rt::EventSender, public measurement::MediaStreamMonitor {
 public:
  static constexpr const char* QUALIFIED_CLASS_NAME = "dw.rt.net::RivuloMonitor";

  // The live streams, oldest first.
  const std::vector<std::shared_ptr<Rivulo>>& rivuloList() const noexcept { return m_streams; }
  std::vector<std::shared_ptr<rt::DisplayObject>> streams() const override {
    return {m_streams.begin(), m_streams.end()};
  }
  rt::EventSender& monitorEvents() override { return *this; }
  std::string createdType() const override { return RivuloCreatedEvent::RIVULO_CREATED; }
  // Adds `stream` to the list and announces it with a "rivuloCreated" notice before returning.
  void add(std::shared_ptr<Rivulo> stream);

 private:
  std::vector<std::shared_ptr<Rivulo>> m_streams;
};

}  // namespace dw::standins

// A loopback plain-HTTP server that speaks raw bytes, for tests of how the HTTP client copes
// with servers that misbehave: a connection reset after a request on a kept-alive connection, a
// declared length far beyond what is sent, a body that inflates a thousandfold.
//
//   dw::rt::testing::RawHttpTestServer server([](RawHttpTestServer::Connection& c) {
//     c.readRequest();
//     c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
//     c.readRequest();        // the next request on the same connection
//     c.reset();              // answered by a reset
//   });
//   ... request server.url("/") ...
//
// The handler runs on the server's own thread, once per accepted connection, one connection
// at a time; the connection closes when the handler returns.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace dw::rt::testing {

class RawHttpTestServer {
 public:
  class Connection {
   public:
    // 0 for the first connection the server accepted, then 1, 2, ...
    int index() const { return m_index; }
    // Reads one request head (through the blank line) and a body of its declared
    // Content-Length; returns the head, or "" when the peer closed first.
    std::string readRequest();
    // Sends all of `bytes`; false when the peer is gone.
    bool send(const std::string& bytes);
    // Closes the connection with a reset (no orderly close) at once.
    void reset();

   private:
    friend class RawHttpTestServer;
    Connection(int fd, int index) : m_fd(fd), m_index(index) {}
    int m_fd;
    int m_index;
    std::string m_buffered;
  };
  using Handler = std::function<void(Connection&)>;

  // Listens on 127.0.0.1 on a free port; throws std::runtime_error when it cannot.
  explicit RawHttpTestServer(Handler handler);
  // Stops accepting, waits for the handler under way and closes.
  ~RawHttpTestServer();
  RawHttpTestServer(const RawHttpTestServer&) = delete;
  RawHttpTestServer& operator=(const RawHttpTestServer&) = delete;

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "/") const;
  // Connections accepted so far.
  int connectionCount() const { return m_accepted.load(); }

 private:
  void serve();

  Handler m_handler;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_accepted{0};
  std::thread m_thread;
};

}  // namespace dw::rt::testing

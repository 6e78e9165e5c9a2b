/*
 * Accepts loopback connections one after another on a single thread and hands each to the test's
 * handler, which reads requests and writes raw bytes itself. A Connection keeps its socket and the
 * bytes received but not yet consumed, so several requests can be read from it in turn. The
 * destructor sets a flag that the accept loop checks between connections.
 */
#include "dwkit/runtime/testing/raw_http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace dw::rt::testing {

std::string RawHttpTestServer::Connection::readRequest() {
  auto fill = [this] {
    char chunk[4096];
    ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      return false;
    }
    m_buffered.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t end;
  while ((end = m_buffered.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) {
      return {};
    }
  }
  // The head includes the four bytes of the blank-line marker, so the body starts at head.size().
  std::string head = m_buffered.substr(0, end + 4);
  std::size_t length = 0;
  for (const char* name : {"Content-Length:", "content-length:"}) {
    std::size_t at = head.find(name);
    if (at != std::string::npos) {
      // 15 is the length of "Content-Length:"; strtoul skips the space after it, so
      // "Content-Length: 5" gives 5. Without the header the length stays 0.
      length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    }
  }
  while (m_buffered.size() < head.size() + length) {
    if (!fill()) {
      return {};
    }
  }
  // Bytes past this request stay buffered for the next call.
  m_buffered.erase(0, head.size() + length);
  return head;
}

bool RawHttpTestServer::Connection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the test process. A partial send continues from the first unsent byte.
    ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void RawHttpTestServer::Connection::reset() {
  if (m_fd < 0) {
    return;
  }
  // Lingering for zero seconds makes close() drop unsent data and send a reset.
  linger hard{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(m_fd);
  // Tells serve() that the socket is already closed, so it does not close the descriptor twice.
  m_fd = -1;
}

RawHttpTestServer::RawHttpTestServer(Handler handler) : m_handler(std::move(handler)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 here, so the system picks a free one, which getsockname then reads back.
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(m_listener, 8) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (m_listener >= 0) {
      ::close(m_listener);
    }
    throw std::runtime_error("raw test server: cannot listen");
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

RawHttpTestServer::~RawHttpTestServer() {
  m_stopping = true;
  m_thread.join();
  ::close(m_listener);
}

std::string RawHttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void RawHttpTestServer::serve() {
  while (!m_stopping) {
    // Wakes every 20 ms to see whether the server is stopping.
    pollfd watch{m_listener, POLLIN, 0};
    if (::poll(&watch, 1, 20) <= 0) {
      continue;
    }
    int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    Connection connection(fd, m_accepted++);
    m_handler(connection);
    if (connection.m_fd >= 0) {
      ::close(connection.m_fd);
    }
  }
}

}  // namespace dw::rt::testing

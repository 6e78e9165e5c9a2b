#include "dwkit/runtime/net/curl_http_client.h"

#include <curl/curl.h>
#include <uv.h>

#include <map>
#include <mutex>
#include <set>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/loop/uv_loop.h"

namespace dw::rt {

namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool hasHttpScheme(const std::string& url) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) {
      return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
      if (c != prefix[i]) {
        return false;
      }
    }
    return true;
  };
  return startsWithNoCase("https://") || startsWithNoCase("http://");
}

}  // namespace

// One request under way. Owned by Impl::m_transfers until its last handler call.
struct Transfer {
  HttpClient::RequestId id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;  // the request body: libcurl reads it in place
  std::string answer;
  std::size_t maxAnswerBytes = 0;
  bool tooLarge = false;  // the answer passed `maxAnswerBytes` and was cut off
  HttpClient::Handlers handlers;
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) {
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
  }
};

namespace {

// libcurl's write callback: appends to the answer up to its limit. Past it, returning less than
// was handed aborts the transfer (CURLE_WRITE_ERROR), so a long answer is never held whole.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (bytes > transfer->maxAnswerBytes - transfer->answer.size()) {
    transfer->tooLarge = true;
    return 0;
  }
  transfer->answer.append(data, bytes);
  return bytes;
}

}  // namespace

// A socket libcurl asked us to watch.
struct SocketWatch {
  uv_poll_t poll;
  curl_socket_t socket;
  void* impl;  // the CurlHttpClient::Impl that watches it
};

struct CurlHttpClient::Impl : std::enable_shared_from_this<Impl> {
  UvLoop& loop;
  Settings settings;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  uv_timer_t* timer = nullptr;
  RequestId nextId = 1;
  std::map<RequestId, std::unique_ptr<Transfer>> transfers;
  std::set<SocketWatch*> watches;

  Impl(UvLoop& l, Settings s) : loop(l), settings(std::move(s)) {}

  void setUp() {
    initCurlOnce();
    multi = curl_multi_init();
    if (!multi) {
      throw IoError("Cannot set up the HTTP client.");
    }
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimerChange);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    // DNS answers and TLS sessions are shared across requests; the multi handle keeps the
    // connection pool.
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    timer = new uv_timer_t;
    uv_timer_init(loop.native(), timer);
    timer->data = this;
  }

  void tearDown() {
    for (auto& [id, t] : transfers) {
      if (t->easy) {
        curl_multi_remove_handle(multi, t->easy);
      }
    }
    transfers.clear();
    // Cleaning up the multi handle closes its connections, which removes their sockets through
    // onSocket; the watches close then.
    curl_multi_cleanup(multi);
    curl_share_cleanup(share);
    for (SocketWatch* watch : watches) {
      closeWatch(watch);
    }
    watches.clear();
    uv_timer_stop(timer);
    timer->data = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(timer),
             [](uv_handle_t* h) { delete reinterpret_cast<uv_timer_t*>(h); });
  }

  static void closeWatch(SocketWatch* watch) {
    uv_poll_stop(&watch->poll);
    uv_close(reinterpret_cast<uv_handle_t*>(&watch->poll),
             [](uv_handle_t* h) { delete static_cast<SocketWatch*>(h->data); });
  }

  static int onTimerChange(CURLM*, long timeoutMs, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (timeoutMs < 0) {
      uv_timer_stop(self->timer);
    } else {
      uv_timer_start(
          self->timer,
          [](uv_timer_t* t) {
            auto* impl = static_cast<Impl*>(t->data);
            int running = 0;
            curl_multi_socket_action(impl->multi, CURL_SOCKET_TIMEOUT, 0, &running);
            impl->collectFinished();
          },
          static_cast<std::uint64_t>(timeoutMs), 0);
    }
    return 0;
  }

  static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void* socketData) {
    auto* self = static_cast<Impl*>(user);
    auto* watch = static_cast<SocketWatch*>(socketData);
    if (what == CURL_POLL_REMOVE) {
      if (watch) {
        curl_multi_assign(self->multi, socket, nullptr);
        self->watches.erase(watch);
        closeWatch(watch);
      }
      return 0;
    }
    if (!watch) {
      watch = new SocketWatch{};
      watch->socket = socket;
      watch->impl = self;
      uv_poll_init_socket(self->loop.native(), &watch->poll, socket);
      watch->poll.data = watch;
      curl_multi_assign(self->multi, socket, watch);
      self->watches.insert(watch);
    }
    int events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) {
      events |= UV_READABLE;
    }
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) {
      events |= UV_WRITABLE;
    }
    uv_poll_start(&watch->poll, events, [](uv_poll_t* poll, int status, int ready) {
      auto* w = static_cast<SocketWatch*>(poll->data);
      auto* impl = static_cast<Impl*>(w->impl);
      int flags = 0;
      if (status < 0) {
        flags = CURL_CSELECT_ERR;
      } else {
        flags |= (ready & UV_READABLE) ? CURL_CSELECT_IN : 0;
        flags |= (ready & UV_WRITABLE) ? CURL_CSELECT_OUT : 0;
      }
      int running = 0;
      curl_multi_socket_action(impl->multi, w->socket, flags, &running);
      impl->collectFinished();
    });
    return 0;
  }

  // Takes the finished transfers out of libcurl and queues their notices: the status and the
  // completion as two tasks, so that other work may run between them.
  void collectFinished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) {
        continue;
      }
      CURL* easy = msg->easy_handle;
      CURLcode result = msg->data.result;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
      curl_multi_remove_handle(multi, easy);
      if (!transfer) {
        continue;
      }
      RequestId id = transfer->id;
      std::weak_ptr<Impl> weak = weak_from_this();
      if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        loop.post([weak, id, status] {
          if (auto self = weak.lock()) {
            self->deliverStatus(id, static_cast<int>(status));
          }
        });
        loop.post([weak, id] {
          if (auto self = weak.lock()) {
            self->deliverEnd(id, true, {});
          }
        });
      } else {
        std::string text = curl_easy_strerror(result);
        if (transfer->tooLarge) {
          text = "The answer is larger than " + std::to_string(transfer->maxAnswerBytes) +
                 " bytes.";
        } else if (transfer->errorText[0] != '\0') {
          text += ": ";
          text += transfer->errorText;
        }
        loop.post([weak, id, text] {
          if (auto self = weak.lock()) {
            self->deliverEnd(id, false, text);
          }
        });
      }
    }
  }

  void deliverStatus(RequestId id, int status) {
    auto it = transfers.find(id);
    if (it == transfers.end() || !it->second->handlers.onStatus) {
      return;
    }
    auto onStatus = it->second->handlers.onStatus;  // the handler may cancel the request
    onStatus(status);
  }

  void deliverEnd(RequestId id, bool answered, const std::string& text) {
    auto it = transfers.find(id);
    if (it == transfers.end()) {
      return;
    }
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers.erase(it);
    if (answered) {
      if (transfer->handlers.onComplete) {
        transfer->handlers.onComplete(std::move(transfer->answer));
      }
    } else if (transfer->handlers.onIoError) {
      transfer->handlers.onIoError(text);
    }
  }

  RequestId start(const HttpRequest& request, Handlers handlers) {
    if (!hasHttpScheme(request.url)) {
      throw InvalidArgumentError("Invalid URL: only http and https requests are supported.");
    }
    const std::string& method = request.method;
    if (method != HttpMethod::GET && method != HttpMethod::POST && method != HttpMethod::DEL) {
      throw InvalidArgumentError("Unsupported HTTP method \"" + method + "\".");
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
      throw IoError("Cannot start the HTTP request.");
    }
    CURL* easy = transfer->easy;

    std::string url = request.url;
    if (!request.variables.empty()) {
      std::string query;
      for (const auto& [key, value] : request.variables) {
        char* k = curl_easy_escape(easy, key.data(), static_cast<int>(key.size()));
        char* v = curl_easy_escape(easy, value.data(), static_cast<int>(value.size()));
        query += (query.empty() ? "" : "&") + std::string(k ? k : "") + "=" + (v ? v : "");
        curl_free(k);
        curl_free(v);
      }
      std::size_t hash = url.find('#');
      std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
      url = url.substr(0, hash);
      url += (url.find('?') == std::string::npos ? "?" : "&") + query + fragment;
    }
    CURLU* parsed = curl_url();
    bool valid = parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(parsed);
    if (!valid) {
      throw InvalidArgumentError("Invalid URL.");
    }

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caBundlePath.empty()) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caBundlePath.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.requestTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    transfer->maxAnswerBytes = settings.maxAnswerBytes;
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());

    if (method == HttpMethod::POST) {
      transfer->body = request.body;
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(transfer->body.size()));
    } else if (method == HttpMethod::DEL) {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    }

    for (const auto& [name, value] : request.headers) {
      if (name.find_first_of(":\r\n") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos) {
        throw InvalidArgumentError("Invalid HTTP header \"" + name + "\".");
      }
      std::string line = name + (value.empty() ? ";" : ": " + value);
      transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    if (!request.contentType.empty()) {
      std::string line = "Content-Type: " + request.contentType;
      transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    } else if (method == HttpMethod::POST) {
      transfer->headers = curl_slist_append(transfer->headers, "Content-Type:");
    }
    // No "Expect: 100-continue" round trip before a body.
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    transfer->handlers = std::move(handlers);
    RequestId id = nextId++;
    transfer->id = id;
    // Adding only arms libcurl's timer; the transfer begins on a later loop turn.
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      throw IoError("Cannot start the HTTP request.");
    }
    transfers.emplace(id, std::move(transfer));
    return id;
  }

  void cancel(RequestId id) {
    auto it = transfers.find(id);
    if (it == transfers.end()) {
      return;
    }
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers.erase(it);
    curl_multi_remove_handle(multi, transfer->easy);
  }
};

CurlHttpClient::CurlHttpClient(UvLoop& loop) : CurlHttpClient(loop, Settings{}) {}

CurlHttpClient::CurlHttpClient(UvLoop& loop, Settings settings)
    : m_impl(std::make_shared<Impl>(loop, std::move(settings))) {
  m_impl->setUp();
}

CurlHttpClient::~CurlHttpClient() {
  m_impl->tearDown();
}

HttpClient::RequestId CurlHttpClient::start(const HttpRequest& request, Handlers handlers) {
  return m_impl->start(request, std::move(handlers));
}

void CurlHttpClient::cancel(RequestId id) {
  m_impl->cancel(id);
}

const CurlHttpClient::Settings& CurlHttpClient::settings() const {
  return m_impl->settings;
}

void CurlHttpClient::setSettings(Settings settings) {
  m_impl->settings = std::move(settings);
}

}  // namespace dw::rt

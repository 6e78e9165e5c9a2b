#include "dwkit/runtime/net/curl_http_client.h"

#include <curl/curl.h>
#include <uv.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/loop/uv_loop.h"
#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whether `text` starts with `prefix` (lower case), ignoring the case of ASCII letters.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (c != prefix[i]) {
      return false;
    }
  }
  return true;
}

bool hasHttpScheme(const std::string& url) {
  return startsWithNoCase(url, "https://") || startsWithNoCase(url, "http://");
}

bool isCertificateFailure(CURLcode result) {
  return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
         result == CURLE_SSL_INVALIDCERTSTATUS;
}

std::string limitText(std::uint64_t limit) {
  return "The answer is larger than the limit of " + std::to_string(limit) + " bytes.";
}

// The content codings the client asks for and decodes itself. libcurl's own decoding takes a
// compressed body that stops early for a whole one; zlib tells where the stream really ends.
enum class Coding { IDENTITY, GZIP, DEFLATE };

constexpr char ACCEPTED_CODINGS[] = "Accept-Encoding: gzip, deflate";

// How a request ended, as the loop thread hands it to the handlers.
enum class Ending { ANSWERED, IO_ERROR, SECURITY_ERROR };

}  // namespace

// One request under way. Owned by Impl::transfers until its end is delivered.
struct Transfer {
  void* impl = nullptr;  // the CurlHttpClient::Impl that runs it
  HttpClient::RequestId id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;  // the request body: libcurl reads it in place
  std::string answer;
  std::uint64_t limit = 0;  // the most bytes `answer` may hold
  // The answer's Content-Encoding: when not IDENTITY, its declared length counts the encoded
  // bytes, not the ones the handlers see, and the body is inflated here as it arrives.
  Coding coding = Coding::IDENTITY;
  z_stream inflater{};
  bool inflating = false;       // `inflater` is set up (the first encoded byte arrived)
  bool streamEnded = false;     // the compressed stream came to its end
  bool rawDeflate = false;      // a "deflate" body without its zlib wrapper, as some servers send
  std::uint64_t encodedIn = 0;  // encoded bytes taken so far
  bool codingHeader = false;    // the last header line read was a coding header
  bool progressQueued = false;
  // Set inside a libcurl callback that had to stop the transfer; the text of its I/O error.
  std::string failure;
  HttpClient::Handlers handlers;
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (inflating) {
      inflateEnd(&inflater);
    }
    if (easy) {
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
  }
};

// A socket libcurl asked us to watch.
struct SocketWatch {
  uv_poll_t poll;
  curl_socket_t socket;
  int events = 0;  // the readiness asked of the poll
  void* impl;      // the CurlHttpClient::Impl that watches it
};

struct CurlHttpClient::Impl {
  UvLoop& loop;
  Settings settings;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  uv_timer_t* timer = nullptr;
  RequestId nextId = 1;
  std::map<RequestId, std::unique_ptr<Transfer>> transfers;
  std::set<SocketWatch*> watches;
  // Queued deliveries do nothing once the client is gone.
  LifeGuard life;

  Impl(UvLoop& l, Settings s) : loop(l), settings(std::move(s)) {}
  ~Impl() { tearDown(); }

  void setUp() {
    initCurlOnce();
    multi = curl_multi_init();
    share = curl_share_init();
    if (!multi || !share) {
      curl_multi_cleanup(multi);
      curl_share_cleanup(share);
      multi = nullptr;
      share = nullptr;
      throw IoError("Cannot set up the HTTP client.");
    }
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimerChange);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    // DNS answers and TLS sessions are shared across requests; the multi handle keeps the
    // connection pool.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    timer = new uv_timer_t;
    uv_timer_init(loop.native(), timer);
    timer->data = this;
  }

  void tearDown() {
    if (!timer) {
      return;  // setUp failed before anything needed closing
    }
    for (auto& [id, t] : transfers) {
      if (t->easy) {
        curl_multi_remove_handle(multi, t->easy);
      }
    }
    // Every easy handle is gone before the share: libcurl refuses to free a share in use.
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

  // Lets libcurl act on `socket` (or on its time-outs) and queues what finished. Called from
  // libuv's frames: nothing may escape.
  void drive(curl_socket_t socket, int flags) noexcept {
    try {
      int running = 0;
      curl_multi_socket_action(multi, socket, flags, &running);
      collectFinished();
    } catch (...) {
      reportEscaped();
    }
  }

  void reportEscaped() noexcept {
    try {
      loop.debug().write(stackTraceText(std::current_exception()));
    } catch (...) {
      // A failing debug sink must not take the loop down.
    }
  }

  static int onTimerChange(CURLM*, long timeoutMs, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (timeoutMs < 0) {
      uv_timer_stop(self->timer);
    } else {
      uv_timer_start(
          self->timer,
          [](uv_timer_t* t) { static_cast<Impl*>(t->data)->drive(CURL_SOCKET_TIMEOUT, 0); },
          static_cast<std::uint64_t>(timeoutMs), 0);
    }
    return 0;
  }

  static void onPoll(uv_poll_t* poll, int status, int ready) {
    auto* watch = static_cast<SocketWatch*>(poll->data);
    auto* impl = static_cast<Impl*>(watch->impl);
    int flags = 0;
    if (status < 0) {
      // libuv reports a socket error (a peer's reset, say) without readiness and stops the
      // poll. Telling libcurl only "error" would make it drop the connection without its own
      // retry of a request on a reused connection the server had closed; so it is told the
      // readiness it asked for, finds the error itself when it reads or writes, and the poll
      // watches on.
      flags |= (watch->events & UV_READABLE) ? CURL_CSELECT_IN : 0;
      flags |= (watch->events & UV_WRITABLE) ? CURL_CSELECT_OUT : 0;
      uv_poll_start(&watch->poll, watch->events, &Impl::onPoll);
    } else {
      flags |= (ready & UV_READABLE) ? CURL_CSELECT_IN : 0;
      flags |= (ready & UV_WRITABLE) ? CURL_CSELECT_OUT : 0;
    }
    impl->drive(watch->socket, flags);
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
      try {
        watch = new SocketWatch{};
        self->watches.insert(watch);
      } catch (...) {
        delete watch;
        return -1;  // libcurl ends the transfers on this socket with an error
      }
      watch->socket = socket;
      watch->impl = self;
      uv_poll_init_socket(self->loop.native(), &watch->poll, socket);
      watch->poll.data = watch;
      curl_multi_assign(self->multi, socket, watch);
    }
    watch->events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) {
      watch->events |= UV_READABLE;
    }
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) {
      watch->events |= UV_WRITABLE;
    }
    uv_poll_start(&watch->poll, watch->events, &Impl::onPoll);
    return 0;
  }

  // Appends `n` decoded bytes to the answer unless that would pass the limit.
  static bool keep(Transfer& t, const char* data, std::size_t n) {
    if (n > t.limit - std::min<std::uint64_t>(t.answer.size(), t.limit)) {
      t.failure = limitText(t.limit);
      return false;
    }
    t.answer.append(data, n);
    return true;
  }

  // Inflates `n` encoded bytes into the answer, a bounded piece at a time so that the limit
  // stops a body that inflates a thousandfold before it is held. A second gzip member after the
  // end of the first is inflated too (gzip allows several).
  static bool inflateInto(Transfer& t, const char* data, std::size_t n) {
    const bool first = t.encodedIn == 0;
    t.encodedIn += n;
    if (!t.inflating) {
      const int windowBits = t.coding == Coding::GZIP ? 16 + MAX_WBITS : MAX_WBITS;
      if (inflateInit2(&t.inflater, windowBits) != Z_OK) {
        t.failure = "Cannot decode the answer: out of memory.";
        return false;
      }
      t.inflating = true;
    }
    t.inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    t.inflater.avail_in = static_cast<uInt>(n);  // libcurl hands over at most a few KiB
    char out[16384];
    for (;;) {
      if (t.streamEnded) {
        if (t.inflater.avail_in == 0) {
          return true;
        }
        inflateReset(&t.inflater);
        t.streamEnded = false;
      }
      t.inflater.next_out = reinterpret_cast<Bytef*>(out);
      t.inflater.avail_out = sizeof out;
      const int rc = inflate(&t.inflater, Z_NO_FLUSH);
      if (rc == Z_DATA_ERROR && t.coding == Coding::DEFLATE && !t.rawDeflate && first &&
          t.inflater.total_out == 0) {
        // No zlib header: try the same bytes as a bare deflate stream.
        t.rawDeflate = true;
        inflateEnd(&t.inflater);
        t.inflating = false;
        if (inflateInit2(&t.inflater, -MAX_WBITS) != Z_OK) {
          t.failure = "Cannot decode the answer: out of memory.";
          return false;
        }
        t.inflating = true;
        t.inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        t.inflater.avail_in = static_cast<uInt>(n);
        continue;
      }
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        t.failure = "The answer's compressed body is corrupt.";
        return false;
      }
      if (!keep(t, out, sizeof out - t.inflater.avail_out)) {
        return false;
      }
      if (rc == Z_STREAM_END) {
        t.streamEnded = true;
        continue;
      }
      if (t.inflater.avail_out != 0 && t.inflater.avail_in == 0) {
        return true;  // all taken, nothing more pending: wait for more bytes
      }
      if (rc == Z_BUF_ERROR && t.inflater.avail_out != 0) {
        return true;
      }
    }
  }

  // libcurl hands over the body here (still encoded: the client decodes it). Enforces the limit
  // before storing a byte, and stops the transfer (any return but `n`) on the limit, a corrupt
  // body or an allocation failure: nothing may be thrown through libcurl.
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    try {
      const bool kept =
          t->coding == Coding::IDENTITY ? keep(*t, data, n) : inflateInto(*t, data, n);
      if (!kept) {
        return 0;
      }
      static_cast<Impl*>(t->impl)->queueProgress(*t);
    } catch (...) {
      t->failure = "Cannot keep the answer: out of memory.";
      return 0;
    }
    return n;
  }

  // The codings of a Content-Encoding or Transfer-Encoding value, lowered, without "identity".
  static std::vector<std::string> codingsOf(std::string_view value) {
    std::vector<std::string> codings;
    std::size_t at = 0;
    while (at <= value.size()) {
      std::size_t comma = std::min(value.find(',', at), value.size());
      std::string_view token = value.substr(at, comma - at);
      std::size_t first = token.find_first_not_of(" \t\r\n");
      std::size_t last = token.find_last_not_of(" \t\r\n");
      if (first != std::string_view::npos) {
        std::string coding(token.substr(first, last - first + 1));
        for (char& c : coding) {
          c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (coding != "identity") {
          codings.push_back(std::move(coding));
        }
      }
      at = comma + 1;
    }
    return codings;
  }

  // Reads the answer's codings. The body is content-encoded in at most one of the codings the
  // client asked for, which it inflates itself; its transfer coding can only be chunked, which
  // libcurl takes off. Anything else (another coding, one on top of another, a coding header
  // folded onto a second line) would hand the handlers bytes still encoded as if they were the
  // answer, so it ends the request.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count,
                              void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    try {
      const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
      const bool continuesCoding = folded && t->codingHeader;
      t->codingHeader = false;
      if (continuesCoding) {
        t->failure = "The answer's content encoding is not supported.";
        return 0;
      }
      if (startsWithNoCase(line, "http/")) {
        t->coding = Coding::IDENTITY;  // a new answer (after an interim one) starts here
      } else if (startsWithNoCase(line, "content-encoding:")) {
        t->codingHeader = true;
        std::vector<std::string> codings = codingsOf(line.substr(17));
        if (codings.empty()) {
          return n;
        }
        Coding coding = codings[0] == "gzip" || codings[0] == "x-gzip" ? Coding::GZIP
                        : codings[0] == "deflate"                      ? Coding::DEFLATE
                                                                       : Coding::IDENTITY;
        if (coding == Coding::IDENTITY || codings.size() > 1 || t->coding != Coding::IDENTITY) {
          t->failure = "The answer's content encoding is not supported.";
          return 0;
        }
        t->coding = coding;
      } else if (startsWithNoCase(line, "transfer-encoding:")) {
        t->codingHeader = true;
        for (const std::string& coding : codingsOf(line.substr(18))) {
          if (coding != "chunked") {
            t->failure = "The answer's transfer encoding is not supported.";
            return 0;
          }
        }
      }
    } catch (...) {
      t->failure = "Cannot read the answer's headers: out of memory.";
      return 0;
    }
    return n;
  }

  // One progress delivery at a time per request: it reports the bytes received by then.
  void queueProgress(Transfer& t) {
    if (t.progressQueued || !t.handlers.onProgress) {
      return;
    }
    t.progressQueued = true;
    loop.post(life.bind([this, id = t.id] { deliverProgress(id); }));
  }

  void deliverProgress(RequestId id) {
    auto it = transfers.find(id);
    if (it == transfers.end() || !it->second->handlers.onProgress) {
      return;
    }
    Transfer& t = *it->second;
    t.progressQueued = false;
    std::optional<std::uint64_t> total;
    curl_off_t declared = -1;
    if (t.coding == Coding::IDENTITY &&
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
        declared >= 0) {
      total = static_cast<std::uint64_t>(declared);
    }
    auto onProgress = t.handlers.onProgress;  // the handler may cancel the request
    onProgress(t.answer.size(), total);
  }

  void deliverOpen(RequestId id) {
    auto it = transfers.find(id);
    if (it == transfers.end() || !it->second->handlers.onOpen) {
      return;
    }
    auto onOpen = it->second->handlers.onOpen;  // the handler may cancel the request
    onOpen();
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
      if (result == CURLE_OK && transfer->inflating && !transfer->streamEnded) {
        // The connection ended the body where its framing said, inside the compressed stream.
        transfer->failure = "The answer is cut off: its compressed body ends early.";
        result = CURLE_PARTIAL_FILE;
      }
      if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        loop.post(life.bind([this, id, status] { deliverStatus(id, static_cast<int>(status)); }));
        loop.post(life.bind([this, id] { deliverEnd(id, Ending::ANSWERED, {}); }));
        continue;
      }
      std::string text;
      if (!transfer->failure.empty()) {
        text = transfer->failure;
      } else if (result == CURLE_FILESIZE_EXCEEDED) {
        text = limitText(transfer->limit);  // the declared length was over the limit
      } else {
        text = curl_easy_strerror(result);
        if (transfer->errorText[0] != '\0') {
          text += ": ";
          text += transfer->errorText;
        }
      }
      Ending ending = isCertificateFailure(result) ? Ending::SECURITY_ERROR : Ending::IO_ERROR;
      loop.post(life.bind([this, id, ending, text] { deliverEnd(id, ending, text); }));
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

  // The request's last call. The transfer and its easy handle are freed before the handler
  // runs, so a handler that destroys the client leaves nothing of this request behind; nothing
  // here touches the client after the call.
  void deliverEnd(RequestId id, Ending ending, const std::string& text) {
    auto it = transfers.find(id);
    if (it == transfers.end()) {
      return;
    }
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers.erase(it);
    Handlers handlers = std::move(transfer->handlers);
    std::string answer = std::move(transfer->answer);
    transfer.reset();
    if (ending == Ending::ANSWERED) {
      if (handlers.onComplete) {
        handlers.onComplete(std::move(answer));
      }
    } else if (ending == Ending::SECURITY_ERROR && handlers.onSecurityError) {
      handlers.onSecurityError(text);
    } else if (handlers.onIoError) {
      handlers.onIoError(text);
    }
  }

  static void refuseInHeader(const std::string& text, bool isName, const std::string& what) {
    static constexpr char BREAKS[] = {'\r', '\n', '\0'};
    const std::string_view breaks(BREAKS, sizeof BREAKS);
    if (text.find_first_of(breaks) != std::string::npos ||
        (isName && (text.empty() || text.find(':') != std::string::npos))) {
      throw InvalidArgumentError(what);
    }
  }

  RequestId start(const HttpRequest& request, Handlers handlers) {
    if (!hasHttpScheme(request.url)) {
      throw InvalidArgumentError("Invalid URL: only http and https requests are supported.");
    }
    const HttpMethod method = request.method;
    if (method != HttpMethod::GET && method != HttpMethod::POST && method != HttpMethod::DEL) {
      throw InvalidArgumentError("Unsupported HTTP method.");
    }
    for (const auto& [name, value] : request.headers) {
      refuseInHeader(name, true, "Invalid HTTP header \"" + name + "\".");
      refuseInHeader(value, false, "Invalid HTTP header \"" + name + "\".");
    }
    refuseInHeader(request.contentType, false, "Invalid HTTP content type.");

    auto transfer = std::make_unique<Transfer>();
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
      throw IoError("Cannot start the HTTP request.");
    }
    CURL* easy = transfer->easy;
    transfer->impl = this;
    transfer->limit = request.maxAnswerBytes.value_or(settings.maxAnswerBytes);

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
    // libcurl reads the URL up to its first NUL: one inside would send a shorter URL.
    bool valid = parsed && url.find('\0') == std::string::npos && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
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
    // The client asks for the codings it decodes itself (see Coding) and keeps libcurl from
    // decoding any.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // A declared length over the limit ends the request before its body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(transfer->limit, INT64_MAX)));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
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
      std::string line = name + (value.empty() ? ";" : ": " + value);
      transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    if (!request.contentType.empty()) {
      std::string line = "Content-Type: " + request.contentType;
      transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    } else if (method == HttpMethod::POST) {
      transfer->headers = curl_slist_append(transfer->headers, "Content-Type:");
    }
    transfer->headers = curl_slist_append(transfer->headers, ACCEPTED_CODINGS);
    // No "Expect: 100-continue" round trip before a body.
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    transfer->handlers = std::move(handlers);
    RequestId id = nextId++;
    transfer->id = id;
    // Adding only arms libcurl's timer; the transfer begins on a later loop turn, after "open".
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      throw IoError("Cannot start the HTTP request.");
    }
    transfers.emplace(id, std::move(transfer));
    loop.post(life.bind([this, id] { deliverOpen(id); }));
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
    : m_impl(std::make_unique<Impl>(loop, std::move(settings))) {
  m_impl->setUp();
}

CurlHttpClient::~CurlHttpClient() = default;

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

#include "net/http_client.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>

#include "base/handle.hpp"
#include "base/large_buffer.hpp"
#include "dorv/settings.hpp"

namespace dorv::net {
namespace detail {
namespace {

constexpr const char* allowed_protocols = "http,https";

using EasyHandle = Handle<CURL*, curl_easy_cleanup>;
using MultiHandle = Handle<CURLM*, curl_multi_cleanup>;

// Header lists may hold a bearer token: every line is wiped before it is freed.
void wipe_and_free(curl_slist* list) {
  for (auto* item = list; item != nullptr; item = item->next) {
    explicit_bzero(item->data, std::strlen(item->data));
  }
  curl_slist_free_all(list);
}
using HeaderList = Handle<curl_slist*, wipe_and_free>;

void wipe(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool global_init_succeeded() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// Room kept after a body for a parser that reads a little past its end.
constexpr std::size_t body_slack = 64;

// This computer, by name or by address: never reached through a proxy.
bool is_loopback(const Url& url) {
  const std::string host = url.hostname();
  return host == "localhost" || host.starts_with("127.") || host == "[::1]" ||
         host.starts_with("[::ffff:7f");
}

// Grows `body` by `data`, never past `limit` bytes (plus the slack): the
// buffer is regrown by hand so that it never holds much more than the limit.
bool append_bounded(std::string& body, const char* data, std::size_t length, std::size_t limit) {
  if (length > limit || body.size() > limit - length) return false;
  const std::size_t needed = body.size() + length;
  if (needed > body.capacity()) {
    const std::size_t grown = std::min(std::max(needed, body.capacity() * 2), limit + body_slack);
    std::string larger;
    larger.reserve(grown);
    larger.append(body);
    body.swap(larger);
  }
  body.append(data, length);
  return true;
}

}  // namespace

// One request in flight: its easy handle, what it has received, and the event
// its coroutine waits on.
struct Transfer {
  explicit Transfer(const asio::any_io_executor& executor) : done(executor) {
    done.expires_at(asio::steady_timer::time_point::max());
  }
  ~Transfer() { detach(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  Transfer(Transfer&&) = delete;
  Transfer& operator=(Transfer&&) = delete;

  void detach() {
    if (owner != nullptr) curl_multi_remove_handle(owner, easy.get());
    owner = nullptr;
  }

  CURLM* owner = nullptr;  // the multi handle while added to it
  EasyHandle easy;
  HeaderList headers;
  HeaderList resolve;
  std::array<char, CURL_ERROR_SIZE> error{};
  HttpResponse response;
  long head_status = 0;
  bool skip_body_unless_success = false;
  bool stopped_after_head = false;
  std::size_t max_body_bytes = default_max_body_bytes;
  bool body_started = false;
  bool body_too_large = false;
  std::optional<BodyWatcher> watch_body;
  bool watching = false;
  std::optional<CURLcode> result;
  asio::steady_timer done;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      // A new head (after a 1xx, or the one response): start it afresh.
      self->head_status = 0;
      self->response.location.reset();
      const auto space = line.find(' ');
      if (space != std::string_view::npos) {
        for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          self->head_status = self->head_status * 10 + (line[i] - '0');
        }
      }
      return length;
    }
    if (trim_blanks(line).empty()) {
      const bool informational = self->head_status >= 100 && self->head_status < 200;
      if (!informational) {
        self->response.status = self->head_status;
        const bool success = self->head_status >= 200 && self->head_status <= 299;
        if (self->skip_body_unless_success && !success) {
          self->stopped_after_head = true;
          return 0;  // ends the transfer here, body unread
        }
        if (success && self->watch_body) {
          curl_off_t content_length = -1;
          curl_easy_getinfo(self->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length);
          self->watching = true;
          if (self->watch_body->started) {
            self->watch_body->started(
                content_length >= 0 ? std::optional<std::uint64_t>(content_length) : std::nullopt);
          }
        }
      }
      return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos &&
        equals_ignoring_case(line.substr(0, colon), "location") && !self->response.location) {
      self->response.location = std::string(trim_blanks(line.substr(colon + 1)));
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!self->body_started) {
      self->body_started = true;
      // A declared length over the limit fails before anything is kept; one
      // within it is reserved at once.
      curl_off_t declared = -1;
      curl_easy_getinfo(self->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
      if (declared > 0) {
        if (static_cast<std::uint64_t>(declared) > self->max_body_bytes) {
          self->body_too_large = true;
          return 0;
        }
        self->response.body.reserve(static_cast<std::size_t>(declared) + body_slack);
        prepare_buffer_to_fill(self->response.body.data(), self->response.body.capacity());
      }
    }
    // `watching` is set only once `watch_body` holds a watcher.
    BodyWatcher* const watcher = self->watching && self->watch_body ? &*self->watch_body : nullptr;
    if (watcher != nullptr && watcher->part && !watcher->part(length)) {
      return 0;  // the watcher stopped the transfer
    }
    if (!append_bounded(self->response.body, data, length, self->max_body_bytes)) {
      self->body_too_large = true;
      return 0;  // ends the transfer: CURLE_WRITE_ERROR
    }
    if (watcher != nullptr && watcher->received) watcher->received(self->response.body);
    return length;
  }
};

// A libcurl multi handle whose sockets and timer are watched by Asio. Every
// member is used on the strand only; Asio handlers hold it weakly, so it may
// go away while a socket wait is still pending.
class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  CurlMulti(const asio::any_io_executor& executor, ClientOptions options)
      : strand_(asio::make_strand(executor)), timer_(strand_), options_(std::move(options)) {}

  ~CurlMulti() {
    if (!multi_) return;
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, nullptr);
    for (auto& [socket, watcher] : watchers_) watcher->stop();
    watchers_.clear();
    multi_.reset();
  }
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;
  CurlMulti(CurlMulti&&) = delete;
  CurlMulti& operator=(CurlMulti&&) = delete;

  Result<void> init() {
    if (!global_init_succeeded())
      return fail("could not start the HTTP client: libcurl did not initialise");
    multi_.reset(curl_multi_init());
    if (!multi_) return fail("could not start the HTTP client: libcurl did not initialise");
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
    return {};
  }

  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

  // Runs on the strand from start to end.
  asio::awaitable<HttpResult> run(HttpRequest request) {
    auto keep_alive = shared_from_this();
    // libcurl reads an address without "//" as a host name with a guessed
    // scheme ("mailto:a@b.example" would become a request to b.example):
    // only http and https addresses with a host ever reach it.
    const auto& scheme = request.url.scheme();
    if ((scheme != "http" && scheme != "https") || request.url.hostname().empty()) {
      co_return std::unexpected(TransportFailure{
          TransportFailureKind::other, "the address scheme " + scheme + ": is not supported"});
    }
    auto transfer = std::make_unique<Transfer>(strand_);
    const std::size_t request_limit = request.max_body_bytes;
    if (auto ready = prepare(*transfer, request); !ready) {
      co_return std::unexpected(TransportFailure{TransportFailureKind::other, ready.error()});
    }
    if (curl_multi_add_handle(multi_.get(), transfer->easy.get()) != CURLM_OK) {
      co_return std::unexpected(
          TransportFailure{TransportFailureKind::other, "could not start the request"});
    }
    transfer->owner = multi_.get();
    // Completion cancels the wait; so does a cancellation from outside.
    co_await transfer->done.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    transfer->detach();

    const std::optional<CURLcode> result = transfer->result;
    if (!result) {
      co_return std::unexpected(
          TransportFailure{TransportFailureKind::other, "the request was cancelled"});
    }
    const CURLcode code = *result;
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer->stopped_after_head)) {
      co_return std::move(transfer->response);
    }
    std::string detail =
        transfer->error[0] != '\0' ? transfer->error.data() : curl_easy_strerror(code);
    // Once a response's head is in, every later failure is a failure to read
    // its body: a part of a body is never handed on as the whole.
    const long status = transfer->response.status;
    // Without a whole-request limit, a time-out can only be the stall limit's.
    const bool stalled =
        code == CURLE_OPERATION_TIMEDOUT && request.stall_limit && !request.time_limit;
    if (transfer->body_too_large) {
      co_return std::unexpected(TransportFailure{
          TransportFailureKind::body_unreadable,
          "the response body is larger than " + std::to_string(request_limit) + " bytes", status});
    }
    if (status != 0) {
      co_return std::unexpected(TransportFailure{TransportFailureKind::body_unreadable,
                                                 std::move(detail), status, stalled});
    }
    switch (code) {
      case CURLE_OPERATION_TIMEDOUT:
        co_return std::unexpected(
            TransportFailure{TransportFailureKind::timed_out, detail, 0, stalled});
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
        co_return std::unexpected(
            TransportFailure{TransportFailureKind::could_not_connect, detail});
      default: co_return std::unexpected(TransportFailure{TransportFailureKind::other, detail});
    }
  }

 private:
  struct Watcher {
    Watcher(const asio::strand<asio::any_io_executor>& strand, curl_socket_t socket)
        : descriptor(strand, socket) {}
    ~Watcher() { stop(); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    Watcher(Watcher&&) = delete;
    Watcher& operator=(Watcher&&) = delete;
    // The socket belongs to libcurl: stop watching it without closing it.
    // Pending waits end with operation_aborted.
    void stop() {
      if (descriptor.is_open()) descriptor.release();
    }
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;
    bool reading = false;
    bool writing = false;
  };

  Result<void> prepare(Transfer& transfer, HttpRequest& request) {
    transfer.easy.reset(curl_easy_init());
    if (!transfer.easy) return fail("could not start the request");
    CURL* easy = transfer.easy.get();
    const std::string href = request.url.href();
    curl_easy_setopt(easy, CURLOPT_URL, href.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowed_protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    const std::string agent = request.user_agent.value_or(std::string(settings::user_agent));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error.data());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // An empty proxy overrides the environment's: no proxy for this request.
    const bool token_in_clear = request.bearer_token && request.url.scheme() == "http";
    if (is_loopback(request.url) || token_in_clear) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    for (const auto& entry : options_.test_resolve) {
      transfer.resolve.reset(curl_slist_append(transfer.resolve.release(), entry.c_str()));
    }
    if (transfer.resolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, transfer.resolve.get());
    if (options_.test_ca_file) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, options_.test_ca_file->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (request.time_limit) {
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit->count()));
    }
    if (request.stall_limit) {
      // Less than one byte a second for that long.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(request.stall_limit->count()));
    }
    if (request.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
    }
    if (request.method != "GET" || request.body) {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    transfer.skip_body_unless_success = request.skip_body_unless_success;
    transfer.max_body_bytes = request.max_body_bytes;
    transfer.watch_body = std::move(request.watch_body);

    curl_slist* list = nullptr;
    const auto append = [&](const std::string& line) {
      curl_slist* grown = curl_slist_append(list, line.c_str());
      if (grown != nullptr) list = grown;
      return grown != nullptr;
    };
    bool ok = true;
    for (const auto& line : request.headers) ok = ok && append(line);
    if (request.bearer_token) {
      constexpr std::string_view scheme = "Authorization: Bearer ";
      const std::string_view token = request.bearer_token->view();
      // Sized once, so that no reallocation leaves a copy behind.
      std::string line;
      line.reserve(scheme.size() + token.size());
      line.append(scheme).append(token);
      ok = ok && append(line);
      wipe(line);
      request.bearer_token.reset();
    }
    // curl adds "Expect: 100-continue" to large bodies; the request carries
    // only the headers asked for.
    if (request.body) ok = ok && append("Expect:");
    transfer.headers.reset(list);
    if (!ok) return fail("could not start the request");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    return {};
  }

  static int on_socket(CURL* /*easy*/, curl_socket_t socket, int what, void* user,
                       void* /*socket_data*/) {
    auto* self = static_cast<CurlMulti*>(user);
    if (what == CURL_POLL_REMOVE) {
      if (const auto it = self->watchers_.find(socket); it != self->watchers_.end()) {
        it->second->stop();
        self->watchers_.erase(it);
      }
      return 0;
    }
    auto& watcher = self->watchers_[socket];
    if (!watcher) {
      try {
        watcher = std::make_shared<Watcher>(self->strand_, socket);
      } catch (const std::system_error&) {
        self->watchers_.erase(socket);
        return -1;  // libcurl fails the transfer
      }
    }
    watcher->wanted = what;
    self->arm(watcher, socket);
    return 0;
  }

  static int on_timer(CURLM* /*multi*/, long timeout_ms, void* user) {
    auto* self = static_cast<CurlMulti*>(user);
    self->timer_.cancel();
    if (timeout_ms < 0) return 0;
    // "At once" (a new handle, a connection just made) runs on the next turn
    // of the strand: arming a timer that is already due costs a reprogram of
    // the system timer and a wakeup of the event loop for nothing.
    if (timeout_ms == 0) {
      asio::post(self->strand_, [weak = self->weak_from_this()] {
        if (auto multi = weak.lock()) multi->act(CURL_SOCKET_TIMEOUT, 0);
      });
      return 0;
    }
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([weak = self->weak_from_this()](std::error_code error) {
      if (error) return;
      if (auto multi = weak.lock()) multi->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  void arm(const std::shared_ptr<Watcher>& watcher, curl_socket_t socket) {
    const auto wait = [&](asio::posix::stream_descriptor::wait_type type, bool Watcher::*busy,
                          int event) {
      if ((*watcher).*busy) return;
      (*watcher).*busy = true;
      watcher->descriptor.async_wait(
          type, [weak = weak_from_this(), watcher, socket, busy, event](std::error_code error) {
            (*watcher).*busy = false;
            if (error) return;
            auto multi = weak.lock();
            if (!multi) return;
            multi->act(socket, event);
            const auto it = multi->watchers_.find(socket);
            if (it != multi->watchers_.end() && it->second == watcher) multi->arm(watcher, socket);
          });
    };
    if ((watcher->wanted & CURL_POLL_IN) != 0) {
      wait(asio::posix::stream_descriptor::wait_read, &Watcher::reading, CURL_CSELECT_IN);
    }
    if ((watcher->wanted & CURL_POLL_OUT) != 0) {
      wait(asio::posix::stream_descriptor::wait_write, &Watcher::writing, CURL_CSELECT_OUT);
    }
  }

  void act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_.get(), socket, events, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      if (transfer == nullptr) continue;
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access): libcurl's message type
      transfer->result = message->data.result;
      transfer->done.cancel();
    }
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  ClientOptions options_;
  MultiHandle multi_;
  std::map<curl_socket_t, std::shared_ptr<Watcher>> watchers_;
};

}  // namespace detail

Result<HttpClient> HttpClient::create(const asio::any_io_executor& executor,
                                      ClientOptions options) {
  auto multi = std::make_shared<detail::CurlMulti>(executor, std::move(options));
  if (auto ready = multi->init(); !ready) return fail(std::move(ready.error()));
  return HttpClient(std::move(multi));
}

asio::awaitable<HttpResult> HttpClient::send(HttpRequest request) {
  auto multi = multi_;
  co_return co_await asio::co_spawn(multi->strand(), multi->run(std::move(request)),
                                    asio::use_awaitable);
}

}  // namespace dorv::net

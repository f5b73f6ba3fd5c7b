// HTTP transport backend: WinHTTP in asynchronous mode, one session per request.
//
// The synchronous mode is not used: its time limits are not honoured everywhere (under Wine a
// silent server held a call long past its limit). Here every step is started asynchronously and
// awaited against the call's own deadline; when the deadline passes, the handles are closed and
// the call answers at once.
// Winsock comes before windows.h, which would otherwise pull in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/wide_text.hpp"
#include "openai_proxy/http_transport.hpp"
#include "openai_proxy/reply_headers.hpp"

namespace wrenmoor {
namespace {

using Clock = std::chrono::steady_clock;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The parts of a URL the request is made from.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  // Path and query.
  std::wstring object;
  bool secure = false;
};

std::optional<Target> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return std::nullopt;
  }
  if (parts.dwHostNameLength == 0) return std::nullopt;
  Target target{.host = std::wstring(parts.lpszHostName, parts.dwHostNameLength),
                .port = parts.nPort,
                .object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                          std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength),
                .secure = parts.nScheme == INTERNET_SCHEME_HTTPS};
  if (target.object.empty()) target.object = L"/";
  return target;
}

bool is_loopback(const std::wstring& host) {
  if (host == L"localhost") return true;
  IN_ADDR v4{};
  if (InetPtonW(AF_INET, host.c_str(), &v4) == 1) return v4.S_un.S_un_b.s_b1 == 127;
  std::wstring bare = host;
  if (bare.size() > 2 && bare.front() == L'[' && bare.back() == L']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  IN6_ADDR v6{};
  return InetPtonW(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// One finished asynchronous operation, as the status callback reported it.
struct Completion {
  DWORD status = 0;
  // The WinHTTP error of a WINHTTP_CALLBACK_STATUS_REQUEST_ERROR.
  DWORD error = 0;
  // Bytes read, for WINHTTP_CALLBACK_STATUS_READ_COMPLETE.
  DWORD bytes = 0;
};

// What one request shares with WinHTTP. Everything WinHTTP may still touch after the caller has
// given up (the body it sends, the buffer it reads into) lives here, and the status callback
// keeps the exchange alive until the request handle reports that it is closing, so a late
// completion never writes into freed memory.
struct Exchange {
  std::mutex mutex;
  std::condition_variable completed;
  std::optional<Completion> completion;
  std::wstring headers;
  std::string body;
  std::array<char, 16 * 1024> buffer{};

  // Forgets the previous completion before an operation starts (its callback may run before the
  // starting call returns).
  void expect() {
    std::lock_guard lock(mutex);
    completion.reset();
  }

  std::optional<Completion> wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    if (!completed.wait_until(lock, deadline, [this] { return completion.has_value(); })) {
      return std::nullopt;
    }
    return completion;
  }
};

// The callback's own reference to the exchange, passed as the request's context value.
using CallbackHold = std::shared_ptr<Exchange>;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* hold = reinterpret_cast<CallbackHold*>(context);
  if (hold == nullptr) return;
  Completion completion{.status = status};
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // The last call for this handle: nothing refers to the exchange from WinHTTP's side now.
      delete hold;
      return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      completion.bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      completion.error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    default:
      return;
  }
  Exchange& exchange = **hold;
  {
    std::lock_guard lock(exchange.mutex);
    exchange.completion = completion;
  }
  exchange.completed.notify_all();
}

TransportFailure failure_for(DWORD error) {
  if (error == ERROR_WINHTTP_TIMEOUT) return TransportFailure::kTimedOut;
  if (error == ERROR_WINHTTP_CANNOT_CONNECT) return TransportFailure::kCannotConnect;
  return TransportFailure::kNetwork;
}

// Hands the exchange to the request's status callback and answers the request's context value,
// or 0 when the callback could not be set (and then holds nothing).
DWORD_PTR watch(HINTERNET request, const std::shared_ptr<Exchange>& exchange) {
  auto* hold = new CallbackHold(exchange);
  auto context = reinterpret_cast<DWORD_PTR>(hold);
  const bool watched =
      WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) &&
      WinHttpSetStatusCallback(
          request, on_status,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING,
          0) != WINHTTP_INVALID_STATUS_CALLBACK;
  if (watched) return context;
  delete hold;
  return 0;
}

// The response's header lines without the status line, each ending in CRLF; empty when WinHTTP
// cannot give them (the proxy then reads no header).
std::string header_lines(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring raw(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  raw.resize(size / sizeof(wchar_t));
  const std::string text = utf8_from_wide(raw);
  const auto first_line_end = text.find("\r\n");
  return first_line_end == std::string::npos ? std::string() : text.substr(first_line_end + 2);
}

class WinHttpTransport final : public HttpTransport {
 public:
  std::expected<HttpReply, TransportFailure> post_json(const JsonPost& post) const override {
    const Clock::time_point deadline = Clock::now() + post.time_limit;
    const auto url = wide_from_utf8(post.url);
    const auto target = url ? crack(*url) : std::nullopt;
    if (!target) return std::unexpected(TransportFailure::kNetwork);
    const auto token = wide_from_utf8(post.bearer_token);
    if (!token || post.body.size() > std::numeric_limits<DWORD>::max()) {
      return std::unexpected(TransportFailure::kNoClient);
    }

    // Loopback never goes through a proxy; anything else takes the system's proxy settings.
    const DWORD access = is_loopback(target->host) ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                                   : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
    Handle session(WinHttpOpen(L"Wrenmoor", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                               WINHTTP_FLAG_ASYNC));
    if (!session) return std::unexpected(TransportFailure::kNoClient);
    Handle connection(WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
    if (!connection) return std::unexpected(TransportFailure::kNoClient);
    // Declared last, so it is closed first.
    const auto method = post.method == "GET" ? L"GET" : L"POST";
    Handle request(WinHttpOpenRequest(connection.get(), method, target->object.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return std::unexpected(TransportFailure::kNoClient);

    // A new connection for every call, and a redirect is answered as its own status so the
    // token goes nowhere else. WinHTTP's own limits (30 s for a reply by default) must not cut a
    // call shorter than its time limit; the deadline below is what ends it.
    DWORD features = WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_REDIRECTS;
    const int limit_ms = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(post.time_limit.count(), 1, 0x7FFFFFFF));
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features,
                          sizeof features) ||
        !WinHttpSetTimeouts(request.get(), limit_ms, limit_ms, limit_ms, limit_ms)) {
      return std::unexpected(TransportFailure::kNoClient);
    }

    auto exchange = std::make_shared<Exchange>();
    exchange->headers = L"Content-Type: application/json";
    if (!token->empty()) exchange->headers += L"\r\nAuthorization: Bearer " + *token;
    exchange->body = post.body;
    const DWORD_PTR context = watch(request.get(), exchange);
    if (context == 0) return std::unexpected(TransportFailure::kNoClient);

    // Starts one operation and waits for its completion, a failure or the deadline.
    const auto step = [&](DWORD finished,
                          auto start) -> std::expected<Completion, TransportFailure> {
      exchange->expect();
      if (!start()) return std::unexpected(failure_for(GetLastError()));
      const auto done = exchange->wait_until(deadline);
      if (!done) return std::unexpected(TransportFailure::kTimedOut);
      if (done->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        return std::unexpected(failure_for(done->error));
      }
      if (done->status != finished) return std::unexpected(TransportFailure::kNetwork);
      return *done;
    };

    const auto body_size = static_cast<DWORD>(exchange->body.size());
    auto sent = step(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, [&] {
      return WinHttpSendRequest(request.get(), exchange->headers.c_str(), static_cast<DWORD>(-1L),
                                exchange->body.data(), body_size, body_size, context);
    });
    if (!sent) return std::unexpected(sent.error());
    auto head = step(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE,
                     [&] { return WinHttpReceiveResponse(request.get(), nullptr); });
    if (!head) return std::unexpected(head.error());

    HttpReply reply;
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return std::unexpected(TransportFailure::kNetwork);
    }
    reply.status = static_cast<long>(status);
    reply.headers = header_lines(request.get());

    for (;;) {
      auto read = step(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, [&] {
        return WinHttpReadData(request.get(), exchange->buffer.data(),
                               static_cast<DWORD>(exchange->buffer.size()), nullptr);
      });
      if (!read) return std::unexpected(read.error());
      if (read->bytes == 0) break;
      if (read->bytes > post.max_body_bytes - reply.body.size()) {
        return std::unexpected(TransportFailure::kTooLarge);
      }
      reply.body.append(exchange->buffer.data(), read->bytes);
    }
    // HTTP/2 is never enabled here, so every reply is HTTP/1.
    reply.body_ends_at_close = delimited_by_close(reply.headers);
    return reply;
  }
};

}  // namespace

std::shared_ptr<const HttpTransport> make_http_transport() {
  return std::make_shared<WinHttpTransport>();
}

}  // namespace wrenmoor

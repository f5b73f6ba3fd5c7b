// HTTP transport backend: libcurl, one easy handle per request.
#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "openai_proxy/http_transport.hpp"
#include "openai_proxy/reply_headers.hpp"

namespace wrenmoor {
namespace {

// Ends the easy handle on every return path of post_json, the early failures included.
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Header lines beyond this are dropped: the proxy reads a few short ones only.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// What append_body needs between calls: the reply's own body to fill, its limit, and a flag
// telling our own stop apart from a network fault.
struct BodySink {
  std::string& body;
  std::size_t limit;
  bool too_large = false;
};

// libcurl calls this once per piece of the body, so the limit is checked against what has gathered
// so far, not against a single piece.
size_t append_body(char* data, size_t size, size_t count, void* sink) {
  auto& into = *static_cast<BodySink*>(sink);
  const size_t bytes = size * count;
  // Subtracting cannot wrap, because the body never grows past the limit, while adding the two
  // sizes could. With a limit of 10 and 8 bytes held, 2 more fit and 3 stop the transfer.
  if (bytes > into.limit - into.body.size()) {
    // Answering fewer bytes than given stops the transfer.
    into.too_large = true;
    return 0;
  }
  into.body.append(data, bytes);
  return bytes;
}

// Keeps the header lines of the last response only (a 100 Continue has its own).
size_t append_header(char* data, size_t size, size_t count, void* sink) {
  auto& headers = *static_cast<std::string*>(sink);
  const std::string_view line(data, size * count);
  // A status line opens each response, so clearing here leaves the lines of the last one. The
  // status line itself is not stored.
  if (line.starts_with("HTTP/")) {
    headers.clear();
  } else if (line != "\r\n" && headers.size() + line.size() <= kMaxHeaderBytes) {
    // The blank line that ends the headers is left out. A line that would pass the limit is
    // dropped whole, never cut, and a shorter one after it may still fit.
    headers.append(line);
  }
  // Dropped lines count as taken too: any other number would make libcurl abort the transfer.
  return size * count;
}

// Holds no state of its own; each call builds its handle, header list and reply locally, so calls
// share nothing through this object.
class CurlTransport final : public HttpTransport {
 public:
  CurlTransport() {
    // Once per process, before any worker thread makes a handle.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
  }

  std::expected<HttpReply, TransportFailure> post_json(const JsonPost& post) const override {
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(TransportFailure::kNoClient);
    // libcurl keeps only a pointer to this list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers) return std::unexpected(TransportFailure::kNoClient);

    HttpReply reply;
    BodySink sink{.body = reply.body, .limit = post.max_body_bytes};
    CURL* h = handle.get();
    // The chain stops at the first option libcurl refuses, and then nothing is sent, so a request
    // never goes out without its certificate checks or time limit. The body is not copied:
    // post.body must stay unchanged until the transfer ends, and its size is given so that a zero
    // byte does not cut it short. NOSIGNAL keeps libcurl's timeouts from using signals, which do
    // not suit a process with several threads.
    const bool configured =
        curl_easy_setopt(h, CURLOPT_URL, post.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(post.time_limit.count())) ==
            CURLE_OK &&
        (post.bearer_token.empty() ||
         (curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BEARER) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, post.bearer_token.c_str()) == CURLE_OK)) &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        (post.method == "GET"
             ? curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK
             : curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
                   curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(post.body.size())) == CURLE_OK &&
                   curl_easy_setopt(h, CURLOPT_POSTFIELDS, post.body.data()) == CURLE_OK) &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, append_header) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.headers) == CURLE_OK;
    if (!configured) return std::unexpected(TransportFailure::kNoClient);

    const CURLcode sent = curl_easy_perform(h);
    // Comes before the curl codes: stopping in append_body makes curl report a write error, which
    // would otherwise pass for kNetwork.
    if (sink.too_large) return std::unexpected(TransportFailure::kTooLarge);
    if (sent == CURLE_OPERATION_TIMEDOUT) return std::unexpected(TransportFailure::kTimedOut);
    if (sent == CURLE_COULDNT_CONNECT) return std::unexpected(TransportFailure::kCannotConnect);
    // Only transfer faults end here. A 404 or 500 is a completed transfer and goes back to the
    // caller as a reply with that status.
    if (sent != CURLE_OK) return std::unexpected(TransportFailure::kNetwork);
    long version = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status) != CURLE_OK ||
        curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version) != CURLE_OK) {
      return std::unexpected(TransportFailure::kNetwork);
    }
    // HTTP/2 and later frame every body, so only HTTP/1 can end one by closing.
    reply.body_ends_at_close =
        version <= CURL_HTTP_VERSION_1_1 && delimited_by_close(reply.headers);
    return reply;
  }
};

}  // namespace

std::shared_ptr<const HttpTransport> make_http_transport() {
  return std::make_shared<CurlTransport>();
}

}  // namespace wrenmoor

// HTTP over libcurl for every outside call of the core: a fresh handle per call,
// custom headers, JSON and multipart bodies, an optional time-out, the status with
// its standard reason phrase, and the body handed over as it arrives.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::net {

struct MultipartField {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;     // set for a file part
  std::optional<std::string> content_type;  // e.g. "audio/webm"
};

// Where a redirect may lead. Requests that carry a key follow none: a 3xx is then
// the answer, so the key never reaches a host it was not meant for.
enum class Redirects {
  None,
  // To https anywhere, or to the same loopback host over http (the test fakes).
  // For keyless fetches of outside pages only.
  HttpsOnly,
};

// Bodies larger than this fail the call with kTooLarge unless a request says otherwise.
inline constexpr std::size_t kDefaultBodyLimit = 8u << 20;
inline constexpr std::string_view kTooLarge = "response too large";

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                                  // sent as is (set a Content-Type header)
  std::vector<MultipartField> multipart;             // when non-empty, sent as multipart/form-data
  std::optional<std::chrono::milliseconds> timeout;  // the whole transfer
  // Fails the transfer when no byte moves for this long (a peer that went silent).
  std::optional<std::chrono::seconds> idle_timeout;
  Redirects redirects = Redirects::None;
  // Every body byte of the answer counts, whether collected or handed to on_chunk.
  std::size_t max_body = kDefaultBodyLimit;
};

struct Response {
  long status = 0;
  std::string reason;  // standard reason phrase for the status ("Too Many Requests")
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;  // empty when the body went to an on_chunk callback
  bool ok() const { return status >= 200 && status < 300; }
  // "429 Too Many Requests"
  std::string status_line() const;
};

// Called with the status once headers are in (return false to abort), then with
// each piece of the body as it arrives (return false to abort). Stopping from a
// callback is not a failure: the call returns the Response as far as it got.
struct Streaming {
  std::function<bool(long status)> on_status;
  std::function<bool(std::string_view chunk)> on_chunk;
  // Asked about once a second while the transfer runs, data or not; a text fails
  // the transfer with that text (a peer trickling bytes that never add up to anything).
  std::function<std::optional<std::string>()> on_tick;
  // Asked before each piece of the body and at every progress report of libcurl
  // (at least about once a second, also while nothing arrives): true ends the
  // transfer as a stop from a callback does.
  std::function<bool()> stopped;
};

// The error text is the transport's description (libcurl's), e.g. "Failed to connect
// to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server". Requests follow
// redirects only as Request::redirects allows (at most ten), speak only http and
// https, verify certificates against the system's authorities and honour the proxy
// variables in either case (HTTP_PROXY included).
std::expected<Response, std::string> perform(const Request& req);
// Delivers the body through `stream` when the status is 2xx; otherwise the whole
// body is collected into Response::body.
std::expected<Response, std::string> perform_streaming(const Request& req, const Streaming& stream);

struct UrlParts {
  std::string scheme, host;  // lower case; an IPv6 host keeps its brackets
  bool userinfo = false;     // a user, password or login options
  bool query_or_fragment = false;
};
// An absolute http(s) address as libcurl itself will read it; nullopt when it cannot.
std::optional<UrlParts> parse_url(const std::string& url);

// localhost, [::1] (or ::1) and dotted 127.x.x.x.
bool is_loopback_host(std::string_view host);

// The standard reason phrase for a status ("" when unknown).
std::string_view reason_phrase(long status);

}  // namespace corvane::net

/*
 * Runs HTTP requests through libcurl, one fresh easy handle for each exchange. run drives run_once
 * in a loop and follows redirects itself, checking every target before the next hop. While
 * curl_easy_perform runs, on_header, on_body and on_progress record what happens in one shared
 * Transfer and abort by their return value. Once it returns, run_once reads the flags in that
 * Transfer to tell a caller's stop, a size limit, a callback error and a transport error apart.
 * The remaining functions parse addresses, recognise loopback hosts and look up reason phrases.
 */
#include "net/http.hpp"

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace corvane::net {
namespace {

struct ReasonRow {
  long status;
  std::string_view reason;
};

// The registered phrases. HTTP/2 and HTTP/3 carry no reason phrase at all, and an
// HTTP/1.1 server may send any text, so the phrase always comes from here.
constexpr ReasonRow kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

void global_init() {
  // call_once makes concurrent first requests wait until the global set-up has finished, so no
  // handle is created before it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The three deleters let run_once return early at any point without leaking the handle, the header
// list or the form.
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// A header name is a token; a value may hold anything but control characters.
// A line feed in a pasted key would otherwise start a header of its own.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  // Reading bytes as unsigned puts 0x80 and above past the 0x7F test. A colon is refused because
  // it would end the name early and push the rest into the value.
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  return true;
}

bool valid_header_value(std::string_view value) {
  // With a signed char, bytes from 0x80 up would be negative and fail the 0x20 test; as unsigned
  // they pass, so UTF-8 values are accepted. Tab is the one control character let through.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive with their line ending, so CR and LF are cut at the back too. The bare
  // "\r\n" that closes a header block thus becomes empty, which is what on_header tests for.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_plain_http(std::string_view url) {
  return url.size() >= 7 && lower(url.substr(0, 7)) == "http://";
}

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? v : nullptr;
}

// State of one exchange, shared between run_once and the libcurl callbacks. It needs no lock,
// since libcurl calls them on the thread that is inside curl_easy_perform. The pointers are
// borrowed and must outlive that call.
struct Transfer {
  CURL* handle = nullptr;
  const Request* request = nullptr;
  const Streaming* stream = nullptr;
  Response response;
  bool status_reported = false;
  long header_code = 0;  // from the status line of the response being read
  bool body_to_callback = false;
  bool stopped_by_caller = false;
  bool redirecting = false;  // this answer is a redirect the request may follow
  bool too_large = false;
  std::size_t body_bytes = 0;
  std::chrono::steady_clock::time_point last_tick = std::chrono::steady_clock::now();
  std::string tick_error;
  std::string callback_error;  // an exception thrown inside a callback
};

// The status is reported once the final response's headers are in (or, failing
// that, at its first body byte or at the end of the transfer), exactly once.
bool report_status(Transfer& t) {
  if (t.status_reported) return true;
  // Set before on_status is called, so a callback that throws or declines is not asked a second
  // time.
  t.status_reported = true;
  long code = t.header_code;
  // libcurl may not have stored the code yet while the last header line is being
  // delivered, so the status line read in on_header comes first.
  if (code == 0) curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
  t.response.status = code;
  t.response.reason = std::string(reason_phrase(code));
  // Needs response.status, assigned just above, because ok() reads it. With on_chunk set, a 200
  // streams its body while a 404 has it collected in response.body, where the caller can read the
  // error text.
  t.body_to_callback = t.stream && t.stream->on_chunk && t.response.ok();
  if (t.stream && t.stream->on_status && !t.stream->on_status(code)) {
    t.stopped_by_caller = true;
    return false;
  }
  return true;
}

// libcurl calls this once per header line. Returning anything but the full size aborts the
// transfer, hence the zeros. Exceptions are caught here because they must not unwind through
// libcurl's C code.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t total = size * count;
  std::string_view line(data, total);
  try {
    if (line.starts_with("HTTP/")) {
      // A new response begins (after a redirect or an interim 1xx): forget the old headers.
      t.response.headers.clear();
      auto space = line.find(' ');
      // In "HTTP/1.1 404 Not Found" the first space is at index 8, so the three characters from
      // index 9 give 404. "HTTP/2 200" works the same way. A line without a space gives 0, which
      // makes later code ask libcurl for the status.
      t.header_code = space == std::string_view::npos
                          ? 0
                          : std::atol(std::string(line.substr(space + 1, 3)).c_str());
      return total;
    }
    if (trim(line).empty()) {
      // The headers of a response are complete. Interim (1xx) responses and
      // redirects that may be followed are not the answer yet.
      long code = t.header_code;
      if (code == 0) curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
      // A 3xx counts as a redirect only if the request allows following and a Location header came
      // with it; a 304 without one is reported as the answer. Names were lower-cased when stored,
      // so comparing with "location" is enough.
      t.redirecting = t.request->redirects != Redirects::None && code >= 300 && code <= 399 &&
                      std::any_of(t.response.headers.begin(), t.response.headers.end(),
                                  [](const auto& h) { return h.first == "location"; });
      if (code >= 200 && !t.redirecting && !report_status(t)) return 0;
      return total;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return total;
    t.response.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
  } catch (const std::exception& e) {
    t.callback_error = e.what();
    return 0;
  }
  return total;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t total = size * count;
  // Returning the full size keeps the transfer going, and the skipped bytes do not count towards
  // max_body.
  if (t.redirecting) return total;  // the body of a redirect is not the answer
  t.body_bytes += total;
  // Tested before the piece is passed on, so the piece that crosses the limit is neither stored
  // nor delivered. With the default of 8388608 bytes, a body of exactly that size passes and one
  // more byte fails.
  if (t.body_bytes > t.request->max_body) {
    t.too_large = true;
    return 0;
  }
  try {
    if (t.stream && t.stream->stopped && t.stream->stopped()) {
      t.stopped_by_caller = true;
      return 0;
    }
    // Usually does nothing, because on_header has already reported; it matters when the header
    // block gave no final status.
    if (!report_status(t)) return 0;
    if (t.body_to_callback) {
      if (!t.stream->on_chunk(std::string_view(data, total))) {
        t.stopped_by_caller = true;
        return 0;
      }
    } else {
      t.response.body.append(data, total);
    }
  } catch (const std::exception& e) {
    t.callback_error = e.what();
    return 0;
  }
  return total;
}

// Registered only when there is a stream with on_tick or stopped, so t.stream is not null here. A
// non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    if (t.stream->stopped && t.stream->stopped()) {
      t.stopped_by_caller = true;
      return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    // libcurl may call far more often than once a second, so calls in between are dropped. The
    // steady clock keeps the interval right when the system time is changed.
    if (!t.stream->on_tick || now - t.last_tick < std::chrono::seconds(1)) return 0;
    t.last_tick = now;
    // An empty text still aborts, but leaves tick_error empty, so run_once then falls back to
    // libcurl's own description.
    if (auto error = t.stream->on_tick()) {
      t.tick_error = std::move(*error);
      return 1;
    }
  } catch (const std::exception& e) {
    t.callback_error = e.what();
    return 1;
  }
  return 0;
}

std::string describe(CURLcode code, const char* buffer) {
  // The error buffer holds the detailed message, such as host and port, but may be empty; the
  // generic text for the code is the fallback.
  if (buffer && *buffer) {
    std::string_view text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
  }
  return curl_easy_strerror(code);
}

// One exchange, following no redirect. When the answer is a redirect the request
// may follow, `redirect_to` receives the absolute target instead.
std::expected<Response, std::string> run_once(const Request& req, const Streaming* stream,
                                              std::optional<std::string>& redirect_to) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  CURL* h = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for time-outs, which is not safe in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // libcurl must not follow on its own, or a target would be contacted before redirect_allowed has
  // seen it.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this, an HTTPS proxy tunnel's reply to CONNECT would reach on_header, and its 200
  // would be reported as the server's status.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A peer that vanished without closing is noticed instead of waited for forever.
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 60L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 30L);
  if (req.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout->count()));
  if (req.idle_timeout) {
    // libcurl fails the transfer when it averages less than 1 byte per second for the given time,
    // so an idle_timeout of 30 ends it after about 30 silent seconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.idle_timeout->count()));
  }

  // libcurl reads only the lower-case http_proxy, a guard for CGI programs where
  // HTTP_PROXY can come from a request header. A desktop program's environment is
  // its user's, so the upper-case form counts too. NO_PROXY still applies.
  if (is_plain_http(req.url) && !non_empty_env("http_proxy")) {
    if (const char* proxy = non_empty_env("HTTP_PROXY")) curl_easy_setopt(h, CURLOPT_PROXY, proxy);
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) -> bool {
    // curl_slist_append returns the head of the list, or null with the old list left intact.
    // Ownership is therefore released only after success; a plain reset would free the very list
    // that next points to.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  for (const auto& [name, value] : req.headers) {
    // The error names the header but leaves out its value, which may be a key.
    if (!valid_header_name(name) || !valid_header_value(value))
      return std::unexpected(fmt::format("Invalid value for header {}", name));
    // libcurl takes "Name:" with nothing after it as an order to drop the header; "Name;" is its
    // way to send one with an empty value.
    if (!add_header(value.empty() ? name + ";" : name + ": " + value))
      return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  }
  // Large bodies (screenshots, audio) would otherwise wait for a "100 Continue".
  if (!add_header("Expect:"))
    return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  // libcurl keeps only the pointer, so the list has to live until the transfer is over.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeDeleter> mime;
  if (!req.multipart.empty()) {
    mime.reset(curl_mime_init(h));
    if (!mime) return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    for (const auto& field : req.multipart) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      // Each step runs only if the one before succeeded, so rc holds the first error, and a part
      // that could not be added counts as out of memory.
      CURLcode rc = part ? curl_mime_name(part, field.name.c_str()) : CURLE_OUT_OF_MEMORY;
      // The explicit size lets binary data with zero bytes through whole.
      if (rc == CURLE_OK) rc = curl_mime_data(part, field.data.data(), field.data.size());
      if (rc == CURLE_OK && field.file_name)
        rc = curl_mime_filename(part, field.file_name->c_str());
      if (rc == CURLE_OK && field.content_type)
        rc = curl_mime_type(part, field.content_type->c_str());
      if (rc != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(rc)));
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "POST" || !req.body.empty()) {
    // The size is given because a body may contain zero bytes. POSTFIELDS does not copy, so
    // req.body must stay unchanged until the transfer ends. A POST with an empty body also takes
    // this branch and sends length 0.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    // POSTFIELDS makes libcurl send a POST; this replaces only the verb, so a PUT still carries
    // its body.
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "HEAD") {
    // Setting only the verb to HEAD would leave libcurl waiting for a body that never comes.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  Transfer t;
  t.handle = h;
  t.request = &req;
  t.stream = stream;
  if (stream && (stream->on_tick || stream->stopped)) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // The progress function is not called at all while NOPROGRESS keeps its default of 1.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(h);
  // The flags are read before rc, because an abort from a callback shows up there only as a
  // general write or abort error. A stop by the caller returns the response so far as a success.
  if (t.too_large) return std::unexpected(std::string(kTooLarge));
  if (!t.tick_error.empty()) return std::unexpected(t.tick_error);
  if (t.stopped_by_caller) return std::move(t.response);
  if (!t.callback_error.empty()) return std::unexpected(t.callback_error);
  if (rc != CURLE_OK) return std::unexpected(describe(rc, error_buffer));
  if (t.redirecting) {
    char* target = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    if (target) {
      redirect_to = std::string(target);
      // report_status was skipped for this hop, so the status is filled in here; run needs it to
      // choose the next method.
      t.response.status = t.header_code;
      return std::move(t.response);
    }
    t.redirecting = false;  // a Location libcurl could not resolve: the 3xx is the answer
  }
  try {
    // Last chance to report, for a transfer that ended without doing so. It is outside libcurl's
    // callbacks, so it needs its own catch.
    if (!report_status(t)) return std::move(t.response);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::move(t.response);
}

bool redirect_allowed(const std::string& from, const std::string& to) {
  auto target = parse_url(to);
  if (!target) return false;
  if (target->scheme == "https") return true;
  auto origin = parse_url(from);
  return target->scheme == "http" && origin && is_loopback_host(target->host) &&
         origin->host == target->host;
}

std::expected<Response, std::string> run(const Request& req, const Streaming* stream) {
  constexpr int kMaxRedirects = 10;
  // A copy, since the address, method and body may change from hop to hop. The headers are sent
  // unchanged on each one.
  Request hop = req;
  for (int redirects = 0;; ++redirects) {
    std::optional<std::string> target;
    auto response = run_once(hop, stream, target);
    if (!response || !target) return response;
    if (!redirect_allowed(hop.url, *target))
      return std::unexpected(fmt::format("Redirect to {} refused", *target));
    // Checked after the answer arrived: the counter is 10 on the eleventh exchange, so ten
    // redirects are followed and an eleventh is an error.
    if (redirects == kMaxRedirects)
      return std::unexpected(fmt::format("Maximum ({}) redirects followed", kMaxRedirects));
    // As browsers do: a 303, or a 301/302 after a POST, becomes a GET without body.
    const long code = response->status;
    // 307 and 308 are left out on purpose of this rule: they repeat the same method and body.
    if (code == 303 || ((code == 301 || code == 302) && hop.method == "POST")) {
      hop.method = "GET";
      hop.body.clear();
      hop.multipart.clear();
    }
    hop.url = std::move(*target);
  }
}

}  // namespace

std::optional<UrlParts> parse_url(const std::string& url) {
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // Flags of 0 mean no scheme is guessed, so "example.com" alone fails. Other schemes libcurl
  // supports may still parse, so callers have to check the scheme, as redirect_allowed does.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    // A part the address lacks comes back as an error and becomes nullopt. The returned text
    // belongs to the caller and needs curl_free once copied.
    if (curl_url_get(u.get(), which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  };
  UrlParts parts;
  parts.scheme = lower(part(CURLUPART_SCHEME).value_or(""));
  parts.host = lower(part(CURLUPART_HOST).value_or(""));
  parts.userinfo = part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS);
  parts.query_or_fragment = part(CURLUPART_QUERY) || part(CURLUPART_FRAGMENT);
  return parts;
}

bool is_loopback_host(std::string_view host) {
  // Compared in lower case, as parse_url delivers hosts; both IPv6 spellings are accepted because
  // parse_url keeps the brackets.
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  // Only digits and dots may follow, so a name such as 127.0.0.1.example.com is refused. The short
  // form 127.1 has one dot and is refused too.
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

std::string Response::status_line() const {
  auto reason_text = reason.empty() ? reason_phrase(status) : std::string_view(reason);
  // A status with no known phrase, such as 599, gives just the number without a trailing space.
  if (reason_text.empty()) return std::to_string(status);
  return fmt::format("{} {}", status, reason_text);
}

std::expected<Response, std::string> perform(const Request& req) { return run(req, nullptr); }

std::expected<Response, std::string> perform_streaming(const Request& req,
                                                       const Streaming& stream) {
  return run(req, &stream);
}

std::string_view reason_phrase(long status) {
  // The views point at string literals, so callers may keep them; an unknown status gives an empty
  // view.
  for (const auto& row : kReasons)
    if (row.status == status) return row.reason;
  return {};
}

}  // namespace corvane::net

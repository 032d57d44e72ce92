// Career sites through Cloudflare's browser-rendering crawl service: start a crawl
// job, wait for it, and hand back the rendered pages as Markdown.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/http.hpp"

namespace corvane {

// One rendered page as the service reports it; every member may be missing.
struct CrawlPage {
  std::optional<std::string> url;
  std::optional<std::string> markdown;
  std::optional<std::string> html;
  bool operator==(const CrawlPage&) const = default;
};

// The body of the start request.
struct CrawlRequest {
  std::string url;
  std::optional<int> limit;
  std::optional<int> depth;
  std::vector<std::string> formats{"markdown"};
};

namespace crawl {

struct Credentials {
  std::string account_id;
  std::string api_token;
};

using Pages = std::vector<CrawlPage>;
// A job to wait for, or the pages when the service answered at once.
using Started = std::variant<std::string, Pages>;

struct PollResult {
  std::string status;
  Pages pages;
};

Credentials resolve_credentials(std::string_view account_id, std::string_view api_token);

// Starts a crawl and polls it every 2 s, at most 30 times.
std::expected<Pages, std::string> crawl_and_wait(std::optional<int> limit, std::optional<int> depth,
                                                 const std::string& account_id,
                                                 const std::string& api_token,
                                                 const std::string& url);
std::expected<Started, std::string> start_crawl(const CrawlRequest& request,
                                                const Credentials& credentials);
// Sends the start request, waiting 5, 10 and 20 s after each "429 Too Many Requests".
std::expected<net::Response, std::string> send_with_retry(const net::Request& request);
std::expected<PollResult, std::string> poll_crawl(const Credentials& credentials,
                                                  std::string_view job_id);

// Reading the service's answers. The pages are the first present of
// result.pages, pages, data, result.records, result.entries (nothing when none is
// present; no pages when it is not an array of pages).
std::optional<Pages> pages_in(const nlohmann::json& answer);
std::string status_in(const nlohmann::json& answer);
std::optional<std::string> job_id_in(const nlohmann::json& answer);
nlohmann::ordered_json request_body(const CrawlRequest& request);
// Percent-encodes everything but unreserved characters, for use as one path segment.
std::string path_segment(std::string_view text);

// Replaces the real pauses (tests record the waits instead); empty restores them.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
void set_sleep_for_test(SleepFn fn);

}  // namespace crawl
}  // namespace corvane

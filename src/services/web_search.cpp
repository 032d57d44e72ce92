/*
 * Fetches a results page for each query over HTTP and hands the body to parse_duckduckgo_html.
 * run_queries drives search_duckduckgo one query at a time, so requests never overlap within a
 * run. The waits go through a file-wide sleeper, which set_sleep_for_test can redirect.
 */
#include "services/web_search.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "services/fetch.hpp"
#include "text/unicode.hpp"

namespace corvane::web_search {
namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

using services::fetch;

services::Sleeper sleeper;
void pause(std::chrono::milliseconds d) { sleeper.pause(d); }

using Failure = services::FetchFailure;

}  // namespace

void set_sleep_for_test(SleepFn fn) { sleeper.set_for_test(std::move(fn)); }

std::expected<std::vector<SearchResult>, std::string> search_duckduckgo(std::string_view query) {
  net::Request req;
  // Encoding keeps a '&' or '#' in the query from ending the q parameter early.
  req.url = endpoints().duckduckgo + "/html/?q=" + urlencoded(query);
  req.timeout = services::kRequestTimeout;
  req.redirects = net::Redirects::HttpsOnly;
  req.headers = {
      {"User-Agent", std::string(kUserAgent)},
      {"Accept", "text/html,application/xhtml+xml"},
      {"Accept-Language", "en-US,en;q=0.9"},
  };
  auto response = fetch(req);
  if (!response) {
    // The flag separates a failure while the answer was being read from one of the request itself.
    const Failure& f = response.error();
    return std::unexpected(f.while_reading ? "Failed to read search response: " + f.text
                                           : "Search request failed: " + f.text);
  }
  // Whatever the status, the page is parsed: a captcha or error page just has no hits.
  return parse_duckduckgo_html(text::utf8_lossy(response->body));
}

std::vector<WebSearchResults> run_queries(const std::vector<std::string>& queries) {
  std::vector<WebSearchResults> out;
  for (const std::string& query : queries) {
    auto hits = search_duckduckgo(query);
    // A search that succeeds without hits still adds an entry, with an empty list.
    if (hits)
      out.push_back({query, std::move(*hits)});
    else
      fmt::print(stderr, "Search failed for '{}': {}\n", query, hits.error());
    // Also runs after a failure and after the last query, so three queries wait 900 ms in total.
    pause(std::chrono::milliseconds(300));
  }
  return out;
}

}  // namespace corvane::web_search

#include "services/web_search.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "endpoints.hpp"
#include "net/http.hpp"
#include "services/job_parser.hpp"

namespace corvane::web_search {
namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

std::mutex sleep_mutex;
SleepFn test_sleep;

void pause(std::chrono::milliseconds d) {
  SleepFn fn;
  {
    std::lock_guard lock(sleep_mutex);
    fn = test_sleep;
  }
  if (fn)
    fn(d);
  else
    std::this_thread::sleep_for(d);
}

// A transfer that breaks off after the answer began failed while reading the body;
// one that never got an answer failed to be sent.
struct Failure {
  bool while_reading;
  std::string text;
};

std::expected<net::Response, Failure> fetch(const net::Request& req) {
  bool answered = false;
  std::string body;
  net::Streaming stream;
  stream.on_status = [&](long) {
    answered = true;
    return true;
  };
  stream.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto response = net::perform_streaming(req, stream);
  if (!response) return std::unexpected(Failure{answered, response.error()});
  if (response->ok()) response->body = std::move(body);
  return std::move(*response);
}

}  // namespace

void set_sleep_for_test(SleepFn fn) {
  std::lock_guard lock(sleep_mutex);
  test_sleep = std::move(fn);
}

std::expected<std::vector<SearchResult>, std::string> search_duckduckgo(std::string_view query) {
  net::Request req;
  req.url = endpoints().duckduckgo + "/html/?q=" + urlencoded(query);
  req.headers = {
      {"User-Agent", std::string(kUserAgent)},
      {"Accept", "text/html,application/xhtml+xml"},
      {"Accept-Language", "en-US,en;q=0.9"},
  };
  auto response = fetch(req);
  if (!response) {
    const Failure& f = response.error();
    return std::unexpected(f.while_reading ? "Failed to read search response: " + f.text
                                           : "Search request failed: " + f.text);
  }
  // Whatever the status, the page is parsed: a captcha or error page just has no hits.
  return parse_duckduckgo_html(scrape::utf8_lossy(response->body));
}

std::vector<WebSearchResults> run_queries(const std::vector<std::string>& queries) {
  std::vector<WebSearchResults> out;
  for (const std::string& query : queries) {
    auto hits = search_duckduckgo(query);
    if (hits)
      out.push_back({query, std::move(*hits)});
    else
      fmt::print(stderr, "Search failed for '{}': {}\n", query, hits.error());
    pause(std::chrono::milliseconds(300));
  }
  return out;
}

}  // namespace corvane::web_search

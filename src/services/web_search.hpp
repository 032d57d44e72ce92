// Plain web search for the research screens when the AI provider cannot search:
// queries DuckDuckGo's HTML-only results page and scrapes up to five hits per query.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct SearchResult {
  std::string title;
  std::string snippet;
  std::string url;
  bool operator==(const SearchResult&) const = default;
};

struct WebSearchResults {
  std::string query;
  std::vector<SearchResult> results;
};

template <class Json>
void to_json(Json& j, const SearchResult& r) {
  j = Json::object();
  j["title"] = r.title;
  j["snippet"] = r.snippet;
  j["url"] = r.url;
}

template <class Json>
void to_json(Json& j, const WebSearchResults& r) {
  j = Json::object();
  j["query"] = r.query;
  j["results"] = r.results;
}

namespace web_search {

std::expected<std::vector<SearchResult>, std::string> search_duckduckgo(std::string_view query);
std::vector<SearchResult> parse_duckduckgo_html(std::string_view page);
// The query-string form: unreserved characters kept, space as '+', the rest %XX.
std::string urlencoded(std::string_view text);

// Searches each query in order, pausing 300 ms after each. A failed query is left
// out with one line on standard error; it never fails the whole run.
std::vector<WebSearchResults> run_queries(const std::vector<std::string>& queries);

// Replaces the real pause (tests record the waits instead); empty restores it.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
void set_sleep_for_test(SleepFn fn);

}  // namespace web_search
}  // namespace corvane

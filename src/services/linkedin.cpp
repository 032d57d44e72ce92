#include "services/linkedin.hpp"

#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "services/fetch.hpp"
#include "text/unicode.hpp"

namespace corvane::linkedin {
namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";
using services::kRequestTimeout;
constexpr int kMaxRequests = 25;
constexpr unsigned kPageSize = 10;

using services::fetch;

services::Sleeper sleeper;
void pause(std::chrono::milliseconds d) { sleeper.pause(d); }

using Failure = services::FetchFailure;

net::Request page_request(const std::string& url, bool browser_headers) {
  net::Request req;
  req.url = url;
  req.timeout = kRequestTimeout;
  req.redirects = net::Redirects::HttpsOnly;
  req.headers = {{"User-Agent", std::string(kUserAgent)}};
  if (browser_headers) {
    req.headers.insert(
        req.headers.end(),
        {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
         {"Accept-Language", "en-US,en;q=0.5"},
         {"Sec-Fetch-Dest", "document"},
         {"Sec-Fetch-Mode", "navigate"},
         {"Sec-Fetch-Site", "none"}});
  }
  return req;
}

}  // namespace

void set_sleep_for_test(SleepFn fn) { sleeper.set_for_test(std::move(fn)); }

std::string build_search_url(std::string_view keywords, std::string_view location,
                             std::string_view geo_id, unsigned start) {
  std::string query = "start=" + std::to_string(start);
  if (!keywords.empty()) query += "&keywords=" + urlencoding_encode(keywords);
  if (!location.empty()) query += "&location=" + urlencoding_encode(location);
  // The id is numeric on LinkedIn's own addresses; encoding keeps anything else
  // pasted there from adding parameters or breaking the address.
  if (!geo_id.empty()) query += "&geoId=" + urlencoding_encode(geo_id);
  return endpoints().linkedin + "/jobs-guest/jobs/api/seeMoreJobPostings/search?" + query;
}

std::expected<Listings, std::string> search_linkedin_jobs(std::string_view keywords,
                                                          std::string_view location,
                                                          std::string_view geo_id) {
  Listings all;
  auto add_page = [&](const std::string& body) {
    Listings page = parse_linkedin_html(text::utf8_lossy(body), keywords);
    std::size_t added = page.size();
    all.insert(all.end(), std::make_move_iterator(page.begin()),
               std::make_move_iterator(page.end()));
    return added;
  };

  unsigned start = 0;
  for (int requests = 0; requests < kMaxRequests;) {
    const std::string url = build_search_url(keywords, location, geo_id, start);
    ++requests;
    auto response = fetch(page_request(url, true));
    if (!response) {
      const Failure& f = response.error();
      return std::unexpected(f.while_reading ? "Failed to read response: " + f.text
                                             : "LinkedIn request failed: " + f.text);
    }
    if (response->status == 429) {
      if (!all.empty()) break;
      pause(std::chrono::seconds(3));
      // One retry that looks less like a scripted browser.
      auto retry = fetch(page_request(url, false));
      if (!retry) {
        const Failure& f = retry.error();
        return std::unexpected(f.while_reading ? "Failed to read response: " + f.text
                                               : "LinkedIn retry failed: " + f.text);
      }
      if (!retry->ok())
        return std::unexpected("LinkedIn rate limited (" + retry->status_line() + ")");
      add_page(retry->body);
      break;
    }
    if (!response->ok()) {
      if (!all.empty()) break;
      return std::unexpected("LinkedIn API error (" + response->status_line() + ")");
    }
    if (add_page(response->body) == 0) break;
    start += kPageSize;
    pause(std::chrono::milliseconds(500));
  }

  Listings unique;
  std::set<std::string> seen;
  for (auto& listing : all) {
    if (!listing.url.empty() && !seen.insert(listing.url).second) continue;
    unique.push_back(std::move(listing));
  }
  return unique;
}

std::expected<Listings, std::string> scrape_linkedin_jobs(std::string_view url,
                                                          std::string_view company) {
  SearchParams params = extract_search_params(url, company);
  return search_linkedin_jobs(params.keywords, params.location, params.geo_id);
}

}  // namespace corvane::linkedin

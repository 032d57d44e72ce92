// LinkedIn job search without an account: pages through the public guest listing
// endpoint and scrapes its job cards into listings.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/job_parser.hpp"

namespace corvane::linkedin {

struct SearchParams {
  std::string keywords;
  std::string location;
  std::string geo_id;
  bool operator==(const SearchParams&) const = default;
};

using Listings = std::vector<ParsedJobListing>;

// Pages through the results (at most 25 requests); the keywords also name the
// company of every card that shows none.
std::expected<Listings, std::string> search_linkedin_jobs(std::string_view keywords,
                                                          std::string_view location,
                                                          std::string_view geo_id);
// Searches for what a LinkedIn address points at (a company, a search or a job page).
std::expected<Listings, std::string> scrape_linkedin_jobs(std::string_view url,
                                                          std::string_view company);

SearchParams extract_search_params(std::string_view url, std::string_view company);
std::string build_search_url(std::string_view keywords, std::string_view location,
                             std::string_view geo_id, unsigned start);
// Percent-encoding with a space as "%20".
std::string urlencoding_encode(std::string_view text);
// The value of the first query parameter called `name`, percent-decoded as a form
// value (scrape::percent_decode); nothing when the address has no such parameter.
std::optional<std::string> extract_query_param(std::string_view url, std::string_view name);

Listings parse_linkedin_html(std::string_view html, std::string_view fallback_company);
// The element text after a class marker: from the first '>' after the marker to
// the end marker (scrape::extract_between after the marker).
std::optional<std::string_view> element_text(std::string_view text, std::string_view marker,
                                             std::string_view end);
// The link address of the element carrying a class marker, without its query.
std::optional<std::string_view> extract_href(std::string_view text, std::string_view marker);
// Readable text of an HTML fragment on one line: tags stripped, entities decoded
// (scrape::decode_html_entities), white space runs as single spaces.
std::string clean_html_text(std::string_view text);

// Replaces the real pauses (tests record the waits instead); empty restores them.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
void set_sleep_for_test(SleepFn fn);

}  // namespace corvane::linkedin

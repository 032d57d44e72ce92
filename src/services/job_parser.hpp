// Turns career pages rendered as Markdown into job listings, one strategy per kind
// of job board, and owns the listing record the LinkedIn search and the crawl share,
// with the LinkedIn job addresses both find in page text.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ParsedJobListing {
  std::string title;
  std::string company;
  std::string location;
  std::string url;
  std::optional<std::string> department;
  std::string source;
  bool operator==(const ParsedJobListing&) const = default;
};

// Key order is part of what the page receives; works for json and ordered_json.
template <class Json>
void to_json(Json& j, const ParsedJobListing& p) {
  j = Json::object();
  j["title"] = p.title;
  j["company"] = p.company;
  j["location"] = p.location;
  j["url"] = p.url;
  if (p.department)
    j["department"] = *p.department;
  else
    j["department"] = nullptr;
  j["source"] = p.source;
}

// The boards' public domain names. They are matched in page and link addresses and
// never follow the test address overrides.
inline constexpr std::string_view kGreenhouseDomain = "greenhouse.io";
inline constexpr std::string_view kLeverDomain = "lever.co";
inline constexpr std::string_view kWorkdayJobsDomain = "myworkdayjobs.com";
inline constexpr std::string_view kWorkdayDomain = "workday.com";
inline constexpr std::string_view kLinkedInDomain = "linkedin.com";
inline constexpr std::string_view kLinkedInWebHost = "www.linkedin.com";

namespace job_parser {

struct MarkdownLink {
  std::string text;
  std::string url;
  bool operator==(const MarkdownLink&) const = default;
};

std::vector<ParsedJobListing> parse_job_listings(std::string_view markdown,
                                                 std::string_view page_url,
                                                 std::string_view company);
std::optional<MarkdownLink> extract_markdown_link(std::string_view line);
std::string extract_location_after_link(std::string_view line);
std::vector<ParsedJobListing> parse_generic_patterns(std::string_view markdown,
                                                     std::string_view company,
                                                     std::string_view source);

// Where the first LinkedIn job-page address starts in `text` at or after `from`:
// "https://", then "linkedin.com" or a host ending in ".linkedin.com" (guest pages
// link to country hosts such as kr.linkedin.com), then "/jobs/view/".
std::optional<std::size_t> find_linkedin_job_address(std::string_view text, std::size_t from = 0);

// The first LinkedIn job-page address in `text`, up to the first white space or
// character of `stops` (a job card's HTML ends it at a quote or '?', Markdown at a
// quote or bracket). With `needs_end`, an address that runs to the end of `text`
// was cut off and is not taken.
std::optional<std::string_view> linkedin_job_address(std::string_view text,
                                                     std::u32string_view stops, bool needs_end);

}  // namespace job_parser

}  // namespace corvane

// Reading the HTML-only results page: plain substring scans, no document tree.
// Kept apart from the network half so the fuzz build can take it alone.
#include <string>

#include "services/scrape.hpp"
#include "services/web_search.hpp"
#include "text/unicode.hpp"

namespace corvane::web_search {
namespace {

// The search engine wraps every hit in a redirect through itself; the target sits
// percent-encoded in its "uddg" parameter.
std::string unwrap_link(std::string_view raw) {
  if (std::size_t at = raw.find("uddg="); at != std::string_view::npos) {
    std::string_view value = raw.substr(at + 5);
    return scrape::percent_decode(value.substr(0, value.find('&')), true);
  }
  if (raw.starts_with("//")) return "https:" + std::string(raw);
  return std::string(raw);
}

std::string snippet_of(std::string_view piece) {
  static constexpr std::string_view kMarker = "class=\"result__snippet\"";
  std::size_t at = piece.find(kMarker);
  if (at == std::string_view::npos) return {};
  std::string_view part = piece.substr(at + kMarker.size());
  part = part.substr(0, part.find(kMarker));
  auto inner = scrape::extract_between(part, ">", "</a>");
  if (!inner) inner = scrape::extract_between(part, ">", "</span>");
  if (!inner) return {};
  return scrape::decode_html_entities(scrape::strip_tags(*inner));
}

}  // namespace

std::string urlencoded(std::string_view text) { return scrape::percent_encode(text, true); }

std::vector<SearchResult> parse_duckduckgo_html(std::string_view page) {
  static constexpr std::string_view kHitMarker = "class=\"result__a\"";
  static constexpr std::size_t kMaxHits = 5;
  std::vector<SearchResult> hits;
  std::size_t at = page.find(kHitMarker);
  while (at != std::string_view::npos && hits.size() < kMaxHits) {
    std::size_t start = at + kHitMarker.size();
    std::size_t next = page.find(kHitMarker, start);
    std::string_view piece =
        page.substr(start, next == std::string_view::npos ? next : next - start);
    at = next;

    auto title_html = scrape::extract_between(piece, ">", "</a>");
    std::string title = title_html ? scrape::decode_html_entities(*title_html) : std::string();
    std::string_view raw_link = scrape::extract_between(piece, "href=\"", "\"").value_or("");
    std::string url = unwrap_link(raw_link);
    if (title.empty() || url.empty()) continue;
    hits.push_back({std::string(text::trim(title)), std::string(text::trim(snippet_of(piece))),
                    std::move(url)});
  }
  return hits;
}

}  // namespace corvane::web_search

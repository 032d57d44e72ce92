// Reading LinkedIn: guest result pages, addresses and their parameters. Plain
// substring scans; kept apart from the network half so the fuzz build can take it alone.
#include <algorithm>
#include <string>
#include <utility>

#include "services/linkedin.hpp"
#include "services/scrape.hpp"
#include "text/unicode.hpp"

namespace corvane::linkedin {
namespace {

std::optional<std::string> card_text(std::string_view piece, std::string_view marker,
                                     std::string_view end_tag) {
  auto inner = element_text(piece, marker, end_tag);
  if (!inner) inner = element_text(piece, marker, "</a>");
  if (!inner) return std::nullopt;
  return clean_html_text(*inner);
}

// The first job-page address in a card, ending at a quote, '?' or white space; a
// card whose address runs to the end of the piece is cut off, so it has none.
std::string bare_job_address(std::string_view piece) {
  return std::string(job_parser::linkedin_job_address(piece, U"\"'?", true).value_or(""));
}

}  // namespace

std::string urlencoding_encode(std::string_view text) { return scrape::percent_encode(text); }

std::optional<std::string> extract_query_param(std::string_view url, std::string_view name) {
  std::size_t q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(q + 1);
  std::size_t start = 0;
  while (true) {
    std::size_t amp = query.find('&', start);
    std::string_view part = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    std::size_t eq = part.find('=');
    if (part.substr(0, eq) == name) {
      return scrape::percent_decode(
          eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    start = amp + 1;
  }
}

SearchParams extract_search_params(std::string_view url, std::string_view company) {
  static constexpr std::string_view kCompany = "/company/";
  if (std::size_t at = text::ascii_lower(url).find(kCompany); at != std::string::npos) {
    std::string_view rest = url.substr(at + kCompany.size());
    // A shared company link often carries tracking parameters after the slug.
    std::string slug(rest.substr(0, rest.find_first_of("/?#")));
    if (!slug.empty()) {
      for (char& c : slug)
        if (c == '-') c = ' ';
      return {std::move(slug), "", ""};
    }
  }
  if (url.find("jobs/search") != std::string_view::npos ||
      url.find("jobs?") != std::string_view::npos) {
    return {extract_query_param(url, "keywords").value_or(""),
            extract_query_param(url, "location").value_or(""),
            extract_query_param(url, "geoId").value_or("")};
  }
  return {std::string(company), "", ""};
}

std::optional<std::string_view> element_text(std::string_view text, std::string_view marker,
                                             std::string_view end) {
  std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return scrape::extract_between(text.substr(at + marker.size()), ">", end);
}

std::optional<std::string_view> extract_href(std::string_view text, std::string_view marker) {
  static constexpr std::string_view kHref = "href=\"";
  std::size_t at = text.find(marker);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::size_t lt = text.rfind('<', at - 1);
  if (lt == std::string_view::npos) return std::nullopt;
  std::size_t window_end = std::min(text.size(), at + marker.size() + 200);
  std::string_view window = text.substr(lt, window_end - lt);
  std::size_t href = window.find(kHref);
  if (href == std::string_view::npos) return std::nullopt;
  std::size_t value = href + kHref.size();
  std::size_t quote = window.find('"', value);
  if (quote == std::string_view::npos || quote == value) return std::nullopt;
  std::string_view address = window.substr(value, quote - value);
  return address.substr(0, address.find('?'));
}

std::string clean_html_text(std::string_view text) {
  const std::string plain = scrape::decode_html_entities(scrape::strip_tags(text));
  std::string out;
  for (std::string_view word : text::split_white_space(plain)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

Listings parse_linkedin_html(std::string_view html, std::string_view fallback_company) {
  static constexpr std::string_view kCard = "base-card";
  Listings out;
  std::size_t at = html.find(kCard);
  while (at != std::string_view::npos) {
    std::size_t start = at + kCard.size();
    std::size_t next = html.find(kCard, start);
    std::string_view piece =
        html.substr(start, next == std::string_view::npos ? next : next - start);
    at = next;

    auto title = card_text(piece, "base-search-card__title", "</h3>");
    if (!title || title->size() < 3) continue;
    auto company = card_text(piece, "base-search-card__subtitle", "</h4>");
    auto location = element_text(piece, "job-search-card__location", "</span>");
    auto href = extract_href(piece, "base-search-card__full-link");
    if (!href) href = extract_href(piece, "base-card__full-link");
    std::string url = href ? std::string(*href) : bare_job_address(piece);
    out.push_back({std::move(*title), company ? std::move(*company) : std::string(fallback_company),
                   location ? clean_html_text(*location) : std::string(), std::move(url),
                   std::nullopt, "linkedin"});
  }
  return out;
}

}  // namespace corvane::linkedin

// Reading LinkedIn: guest result pages, addresses and their parameters. Plain
// substring scans; kept apart from the network half so the fuzz build can take it alone.
#include "services/linkedin.hpp"
#include "services/scrape.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace corvane::linkedin {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> card_text(std::string_view piece, std::string_view marker,
                                     std::string_view end_tag) {
  auto inner = extract_between(piece, marker, end_tag);
  if (!inner) inner = extract_between(piece, marker, "</a>");
  if (!inner) return std::nullopt;
  return clean_html_text(*inner);
}

// The first job-page address in a card, ending at a quote, '?' or white space; a
// card whose address runs to the end of the piece is cut off, so it has none.
std::string bare_job_address(std::string_view piece) {
  auto start = job_parser::find_linkedin_job_address(piece);
  if (!start) return {};
  for (std::size_t i = *start; i < piece.size();) {
    text::CodePoint cp = text::decode_utf8(piece, i);
    if (cp.valid && (cp.value == '"' || cp.value == '\'' || cp.value == '?' ||
                     text::is_white_space(cp.value)))
      return std::string(piece.substr(*start, i - *start));
    i += cp.length;
  }
  return {};
}

}  // namespace

std::string urlencoding_encode(std::string_view text) {
  return scrape::percent_encode(text);
}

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
      std::string value(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
      scrape::replace_all(value, "%20", " ");
      scrape::replace_all(value, "+", " ");
      scrape::replace_all(value, "%26", "&");
      scrape::replace_all(value, "%3D", "=");
      return value;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    start = amp + 1;
  }
}

SearchParams extract_search_params(std::string_view url, std::string_view company) {
  static constexpr std::string_view kCompany = "/company/";
  if (std::size_t at = ascii_lower(url).find(kCompany); at != std::string::npos) {
    std::string_view rest = url.substr(at + kCompany.size());
    // A shared company link often carries tracking parameters after the slug.
    std::string slug(rest.substr(0, rest.find_first_of("/?#")));
    if (!slug.empty()) {
      for (char& c : slug)
        if (c == '-') c = ' ';
      return {std::move(slug), "", ""};
    }
  }
  if (url.find("jobs/search") != std::string_view::npos || url.find("jobs?") != std::string_view::npos) {
    return {extract_query_param(url, "keywords").value_or(""),
            extract_query_param(url, "location").value_or(""),
            extract_query_param(url, "geoId").value_or("")};
  }
  return {std::string(company), "", ""};
}

std::optional<std::string_view> extract_between(std::string_view text, std::string_view start,
                                                std::string_view end) {
  std::size_t at = text.find(start);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t gt = text.find('>', at + start.size());
  if (gt == std::string_view::npos) return std::nullopt;
  std::size_t stop = text.find(end, gt + 1);
  if (stop == std::string_view::npos) return std::nullopt;
  return text.substr(gt + 1, stop - gt - 1);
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
  std::string plain = scrape::strip_tags(text);
  scrape::replace_all(plain, "&amp;", "&");
  scrape::replace_all(plain, "&lt;", "<");
  scrape::replace_all(plain, "&gt;", ">");
  scrape::replace_all(plain, "&quot;", "\"");
  scrape::replace_all(plain, "&#39;", "'");
  scrape::replace_all(plain, "&nbsp;", " ");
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
    std::string_view piece = html.substr(start, next == std::string_view::npos ? next : next - start);
    at = next;

    auto title = card_text(piece, "base-search-card__title", "</h3>");
    if (!title || title->size() < 3) continue;
    auto company = card_text(piece, "base-search-card__subtitle", "</h4>");
    auto location = extract_between(piece, "job-search-card__location", "</span>");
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

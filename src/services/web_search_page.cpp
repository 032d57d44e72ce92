// Reading the HTML-only results page: plain substring scans, no document tree.
// Kept apart from the network half so the fuzz build can take it alone.
#include "services/web_search.hpp"

#include <array>
#include <string>
#include <utility>

#include "services/scrape.hpp"
#include "text/unicode.hpp"

namespace corvane::web_search {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 &&
               hex_value(value[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return text::utf8_lossy(bytes);
}

// The search engine wraps every hit in a redirect through itself; the target sits
// percent-encoded in its "uddg" parameter.
std::string unwrap_link(std::string_view raw) {
  if (std::size_t at = raw.find("uddg="); at != std::string_view::npos) {
    std::string_view value = raw.substr(at + 5);
    return form_decode(value.substr(0, value.find('&')));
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
  auto inner = extract_between(part, ">", "</a>");
  if (!inner) inner = extract_between(part, ">", "</span>");
  if (!inner) return {};
  return decode_html_entities(scrape::strip_tags(*inner));
}

}  // namespace

std::string urlencoded(std::string_view text) {
  return scrape::percent_encode(text, true);
}

std::optional<std::string_view> extract_between(std::string_view text, std::string_view start,
                                                std::string_view end) {
  std::size_t s = text.find(start);
  if (s == std::string_view::npos) return std::nullopt;
  s += start.size();
  std::size_t e = text.find(end, s);
  if (e == std::string_view::npos) return std::nullopt;
  return text.substr(s, e - s);
}

std::string decode_html_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kEntities = {{
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#x27;", "'"},
      {"&#39;", "'"},
      {"&apos;", "'"},
      {"&#x2F;", "/"},
      {"&nbsp;", " "},
  }};
  std::string out(text);
  for (const auto& [entity, replacement] : kEntities)
    scrape::replace_all(out, entity, replacement);
  return out;
}

std::vector<SearchResult> parse_duckduckgo_html(std::string_view page) {
  static constexpr std::string_view kHitMarker = "class=\"result__a\"";
  static constexpr std::size_t kMaxHits = 5;
  std::vector<SearchResult> hits;
  std::size_t at = page.find(kHitMarker);
  while (at != std::string_view::npos && hits.size() < kMaxHits) {
    std::size_t start = at + kHitMarker.size();
    std::size_t next = page.find(kHitMarker, start);
    std::string_view piece = page.substr(start, next == std::string_view::npos ? next : next - start);
    at = next;

    auto title_html = extract_between(piece, ">", "</a>");
    std::string title = title_html ? decode_html_entities(*title_html) : std::string();
    std::string_view raw_link = extract_between(piece, "href=\"", "\"").value_or("");
    std::string url = unwrap_link(raw_link);
    if (title.empty() || url.empty()) continue;
    hits.push_back({std::string(text::trim(title)), std::string(text::trim(snippet_of(piece))),
                    std::move(url)});
  }
  return hits;
}

}  // namespace corvane::web_search

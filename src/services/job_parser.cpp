#include "services/job_parser.hpp"

#include <glib.h>

#include <array>
#include <set>

#include "text/unicode.hpp"

namespace corvane {

namespace job_parser {
namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::vector<std::string_view> trimmed_lines(std::string_view markdown) {
  std::vector<std::string_view> lines = text::lines(markdown);
  for (std::string_view& line : lines) line = text::trim(line);
  return lines;
}

bool starts_upper(std::string_view s) {
  if (s.empty()) return false;
  text::CodePoint cp = text::decode_utf8(s, 0);
  return cp.valid && g_unichar_isupper(static_cast<gunichar>(cp.value));
}

bool is_numeric(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool all_numeric(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    text::CodePoint cp = text::decode_utf8(s, i);
    if (!cp.valid || !is_numeric(cp.value)) return false;
    i += cp.length;
  }
  return true;
}

std::string upper_first(std::string_view s) {
  if (s.empty()) return {};
  text::CodePoint cp = text::decode_utf8(s, 0);
  if (!cp.valid) return std::string(s);
  gchar* upper = g_utf8_strup(s.data(), static_cast<gssize>(cp.length));
  std::string out(upper);
  g_free(upper);
  out.append(s.substr(cp.length));
  return out;
}

// Drops leading white space and any of the given ASCII or non-ASCII marks.
std::string_view strip_leading(std::string_view s, std::u32string_view marks) {
  std::size_t i = 0;
  while (i < s.size()) {
    text::CodePoint cp = text::decode_utf8(s, i);
    if (!cp.valid) break;
    if (!text::is_white_space(cp.value) && marks.find(cp.value) == std::u32string_view::npos) break;
    i += cp.length;
  }
  return s.substr(i);
}

ParsedJobListing listing(std::string title, std::string_view company, std::string location,
                         std::string url, std::optional<std::string> department,
                         std::string_view source) {
  return {std::move(title), std::string(company),  std::move(location),
          std::move(url),   std::move(department), std::string(source)};
}

enum class Board { Greenhouse, Lever, Workday };

bool board_link(Board board, std::string_view url) {
  switch (board) {
    case Board::Greenhouse:
      return contains(url, kGreenhouseDomain) && contains(url, "/jobs/");
    case Board::Lever:
      return contains(url, kLeverDomain);
    case Board::Workday:
      return contains(url, kWorkdayJobsDomain) || contains(url, kWorkdayDomain);
  }
  return false;
}

std::vector<ParsedJobListing> parse_board(std::string_view markdown, std::string_view company,
                                          Board board, std::string_view source) {
  const bool departments = board != Board::Workday;
  std::vector<ParsedJobListing> out;
  std::optional<std::string> department;
  for (std::string_view line : trimmed_lines(markdown)) {
    if (departments && line.size() >= 2 && line.starts_with("##")) {
      std::size_t hashes = line.find_first_not_of('#');
      std::string_view rest =
          text::trim(hashes == std::string_view::npos ? std::string_view{} : line.substr(hashes));
      if (!rest.empty()) department = std::string(rest);
      continue;
    }
    auto link = extract_markdown_link(line);
    if (!link || !board_link(board, link->url)) continue;
    out.push_back(listing(link->text, company, extract_location_after_link(line), link->url,
                          department, source));
  }
  if (out.empty()) return parse_generic_patterns(markdown, company, source);
  return out;
}

bool linkedin_job_link(std::string_view url) {
  std::string view = std::string(kLinkedInDomain) + "/jobs/view/";
  std::string collections = std::string(kLinkedInDomain) + "/jobs/collections/";
  return contains(url, view) || contains(url, collections);
}

bool company_line(std::string_view line) {
  return !line.starts_with('[') && line.size() <= 99 && !line.starts_with("http") &&
         !contains(line, "ago") && !contains(line, "applicant");
}

bool location_line(std::string_view line) {
  if (line.size() >= 100) return false;
  if (contains(line, ",")) return true;
  std::string lower = text::to_lower(line);
  return contains(lower, "remote") || contains(lower, "hybrid") ||
         contains(lower, "united states") || contains(lower, "area");
}

std::string title_from_job_address(std::string_view address) {
  static constexpr std::string_view kView = "/jobs/view/";
  std::string_view rest = address.substr(address.find(kView) + kView.size());
  rest = rest.substr(0, rest.find(kView));
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view kept = rest;
  if (std::size_t dash = rest.rfind('-'); dash != std::string_view::npos) {
    if (all_numeric(rest.substr(dash + 1))) kept = rest.substr(0, dash);
  }
  if (kept.empty()) return "Job Listing";
  std::string title;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = kept.find('-', start);
    if (start > 0) title += ' ';
    title += upper_first(kept.substr(start, dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return title;
}

std::vector<ParsedJobListing> parse_linkedin(std::string_view markdown, std::string_view company) {
  static constexpr std::u32string_view kCompanyMarks = U"-\u00B7";
  std::vector<std::string_view> lines = trimmed_lines(markdown);
  std::vector<ParsedJobListing> out;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto link = extract_markdown_link(lines[i]);
    if (!link || !linkedin_job_link(link->url)) continue;
    if (link->text.size() <= 3) continue;
    std::string lower = text::to_lower(link->text);
    if (contains(lower, "sign in") || contains(lower, "show all") || lower == "jobs") continue;
    if (!seen.insert(link->url).second) continue;

    std::optional<std::string> found_company, found_location;
    for (std::size_t j = i + 1; j <= i + 4 && j < lines.size(); ++j) {
      std::string_view next = lines[j];
      if (next.empty()) continue;
      if (!found_company && company_line(next)) {
        found_company = std::string(strip_leading(next, kCompanyMarks));
      } else if (!found_location && location_line(next)) {
        found_location = std::string(strip_leading(next, kCompanyMarks));
      }
    }
    out.push_back(listing(link->text, found_company ? *found_company : std::string(company),
                          found_location.value_or(""), link->url, std::nullopt, "linkedin"));
  }
  if (!out.empty()) return out;

  // Pages that only show bare job addresses still name the job in the address.
  std::set<std::string> bare_seen;
  for (std::string_view line : lines) {
    auto found = linkedin_job_address(line, U"\")]", false);
    if (!found) continue;
    std::string address(*found);
    if (!bare_seen.insert(address).second) continue;
    out.push_back(
        listing(title_from_job_address(address), company, "", address, std::nullopt, "linkedin"));
  }
  return out;
}

std::vector<ParsedJobListing> parse_generic(std::string_view markdown, std::string_view page_url,
                                            std::string_view company) {
  static constexpr std::array<std::string_view, 8> kJobPaths = {
      "/jobs/", "/careers/", "/positions/", "/openings/",
      "/job/",  "/career/",  "/position/",  "/role/"};
  std::vector<ParsedJobListing> out;
  for (std::string_view line : trimmed_lines(markdown)) {
    auto link = extract_markdown_link(line);
    if (!link) continue;
    std::string lower = text::to_lower(link->url);
    bool job_path = false;
    for (std::string_view p : kJobPaths) job_path = job_path || contains(lower, p);
    if (!job_path || link->text.size() <= 3) continue;
    std::string url = link->url;
    if (url.starts_with('/')) {
      if (std::size_t scheme = page_url.find("://"); scheme != std::string_view::npos) {
        std::size_t slash = page_url.find('/', scheme + 3);
        url = std::string(page_url.substr(0, slash)) + url;
      }
    }
    if (!out.empty() && out.back().url == url) continue;
    out.push_back(listing(link->text, company, extract_location_after_link(line), std::move(url),
                          std::nullopt, "crawled"));
  }
  return out;
}

}  // namespace

std::optional<std::size_t> find_linkedin_job_address(std::string_view text, std::size_t from) {
  static constexpr std::string_view kScheme = "https://";
  static constexpr std::string_view kView = "/jobs/view/";
  const std::string dotted = "." + std::string(kLinkedInDomain);
  while (from < text.size()) {
    std::size_t pos = text.find(kScheme, from);
    if (pos == std::string_view::npos) return std::nullopt;
    std::size_t host_start = pos + kScheme.size();
    std::size_t host_end = host_start;
    while (host_end < text.size()) {
      char c = text[host_end];
      bool host_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
      if (!host_char) break;
      ++host_end;
    }
    std::string_view host = text.substr(host_start, host_end - host_start);
    bool linkedin_host =
        host == kLinkedInDomain || (host.size() > dotted.size() && host.ends_with(dotted));
    if (linkedin_host && text.substr(host_end).starts_with(kView)) return pos;
    from = pos + 1;
  }
  return std::nullopt;
}

std::optional<std::string_view> linkedin_job_address(std::string_view text,
                                                     std::u32string_view stops, bool needs_end) {
  auto start = find_linkedin_job_address(text);
  if (!start) return std::nullopt;
  for (std::size_t i = *start; i < text.size();) {
    text::CodePoint cp = text::decode_utf8(text, i);
    if (cp.valid &&
        (text::is_white_space(cp.value) || stops.find(cp.value) != std::u32string_view::npos))
      return text.substr(*start, i - *start);
    i += cp.length;
  }
  if (needs_end) return std::nullopt;
  return text.substr(*start);
}

std::optional<MarkdownLink> extract_markdown_link(std::string_view line) {
  std::size_t open = line.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = line.find(']', open + 1);
  if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '(')
    return std::nullopt;
  std::size_t paren = close + 1;
  std::size_t end = line.find(')', paren + 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view label = line.substr(open + 1, close - open - 1);
  std::string_view url = line.substr(paren + 1, end - paren - 1);
  if (label.empty() || url.empty()) return std::nullopt;
  return MarkdownLink{std::string(label), std::string(url)};
}

std::string extract_location_after_link(std::string_view line) {
  std::size_t paren = line.rfind(')');
  if (paren == std::string_view::npos) return {};
  std::string_view rest = text::trim(line.substr(paren + 1));
  if (rest.empty() || rest.size() >= 100) return {};
  return std::string(text::trim(strip_leading(rest, U"-|,")));
}

std::vector<ParsedJobListing> parse_generic_patterns(std::string_view markdown,
                                                     std::string_view company,
                                                     std::string_view source) {
  std::vector<std::string_view> lines = trimmed_lines(markdown);
  std::vector<ParsedJobListing> out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.size() < 10 || line.size() > 100 || !starts_upper(line)) continue;
    if (contains(line, "http") || line.starts_with('#')) continue;
    std::string_view next = lines[i + 1];
    std::string lower = text::to_lower(next);
    bool looks_like_place = contains(next, ",") || contains(lower, "remote") ||
                            contains(lower, "hybrid") || contains(lower, "onsite");
    if (!looks_like_place) continue;
    if (starts_upper(next) && next.size() > 50) continue;
    out.push_back(listing(std::string(line), company, std::string(next), "", std::nullopt, source));
  }
  return out;
}

std::vector<ParsedJobListing> parse_job_listings(std::string_view markdown,
                                                 std::string_view page_url,
                                                 std::string_view company) {
  if (contains(page_url, kGreenhouseDomain))
    return parse_board(markdown, company, Board::Greenhouse, "greenhouse");
  if (contains(page_url, kLeverDomain))
    return parse_board(markdown, company, Board::Lever, "lever");
  if (contains(page_url, kWorkdayJobsDomain) || contains(page_url, kWorkdayDomain))
    return parse_board(markdown, company, Board::Workday, "workday");
  if (contains(page_url, kLinkedInDomain)) return parse_linkedin(markdown, company);
  return parse_generic(markdown, page_url, company);
}

}  // namespace job_parser
}  // namespace corvane

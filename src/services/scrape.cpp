/*
 * Stateless helpers that scan text byte by byte from left to right. percent_decode leans on
 * hex_value to tell a real escape from a stray '%', and decode_html_entities runs replace_all once
 * per table row on its own copy of the text. replace_all changes its argument, while
 * extract_between returns a view into the caller's text, which must therefore outlive the result.
 */
#include "services/scrape.hpp"

#include <array>
#include <utility>

#include "text/unicode.hpp"

namespace corvane::scrape {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_encode(std::string_view text, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte of 0x80 or more still gives table indexes from 0 to 15: 0xE9 splits
  // into 14 and 9 and comes out as %E9.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else if (c == ' ' && space_as_plus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_as_space) {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the byte '/'. Skipping two here and one in the loop header
      // passes the whole escape.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Converted only once all bytes are in place, since one character may span several escapes, as
  // in "%C3%A9".
  return text::utf8_lossy(bytes);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // Built anew rather than replaced in place: no rescanning of inserted text, and
  // no spurious -Wrestrict from g++ 12's inlined std::string::replace.
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, start)) {
    out.append(s, start, pos - start);
    out.append(to);
    // Needs a non-empty `from`: its length is what moves the search forward.
    start = pos + from.size();
  }
  out.append(s, start);
  s = std::move(out);
}

std::string strip_tags(std::string_view html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<')
      in_tag = true;
    else if (c == '>')
      in_tag = false;
    else if (!in_tag)
      out += c;
  }
  return out;
}

std::optional<std::string_view> extract_between(std::string_view text, std::string_view start,
                                                std::string_view end) {
  std::size_t s = text.find(start);
  if (s == std::string_view::npos) return std::nullopt;
  s += start.size();
  // Searching from behind the start marker lets both markers be the same text; adjacent markers
  // give an empty view, not nullopt.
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
  for (const auto& [entity, replacement] : kEntities) replace_all(out, entity, replacement);
  return out;
}

}  // namespace corvane::scrape

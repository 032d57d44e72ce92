/*
 * Decodes UTF-8 by hand and builds trimming, case mapping, splitting and path handling on top of
 * it. Forward loops step by the length decode_utf8 returns, which is at least one even for invalid
 * bytes, so they get past broken input. Backward scans use decode_before, which finds a likely
 * start and confirms it with the same forward decoder. GLib supplies the character categories and
 * case mappings, with extra ranges where its letter categories are too narrow. The functions that
 * return string views point into the caller's text, which has to outlive them.
 */
#include "text/unicode.hpp"

#include <glib.h>

namespace corvane::text {

namespace {

// The last character that ends at `end` (an index on a boundary of `s`).
CodePoint decode_before(std::string_view s, std::size_t end, std::size_t* start) {
  // `end` must be greater than 0. The walk back stops after at most four bytes, the longest UTF-8
  // character.
  std::size_t i = end - 1;
  std::size_t floor = end >= 4 ? end - 4 : 0;
  while (i > floor && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  CodePoint d = decode_utf8(s, i);
  // The character found must end exactly at `end`. In "a" followed by a lone 0x80, the walk
  // reaches "a", whose length 1 does not reach `end` at 2, so the 0x80 is reported alone.
  if (!d.valid || i + d.length != end) {
    *start = end - 1;  // a stray byte: one invalid character of its own
    return {0xFFFD, 1, false};
  }
  *start = i;
  return d;
}

void append_utf8(std::string& out, char32_t c) {
  // g_unichar_to_utf8 writes up to six bytes and no terminator, so the append relies on the
  // returned count.
  char buf[6];
  int n = g_unichar_to_utf8(c, buf);
  out.append(buf, static_cast<std::size_t>(n));
}

// Characters such as the Roman numerals from U+2160 have the Uppercase property without being in
// the uppercase letter category, which is all that g_unichar_isupper tests. is_other_lowercase
// does the same for the lower-case side.
bool is_other_uppercase(char32_t c) {
  return (c >= 0x2160 && c <= 0x216F) || (c >= 0x24B6 && c <= 0x24CF) ||
         (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
         (c >= 0x1F170 && c <= 0x1F189);
}

bool is_other_lowercase(char32_t c) {
  return c == 0xAA || c == 0xBA || (c >= 0x2B0 && c <= 0x2B8) || c == 0x2C0 || c == 0x2C1 ||
         (c >= 0x2E0 && c <= 0x2E4) || c == 0x345 || c == 0x37A || (c >= 0x1D2C && c <= 0x1D6A) ||
         c == 0x2071 || c == 0x207F || (c >= 0x2090 && c <= 0x209C) ||
         (c >= 0x2170 && c <= 0x217F) || (c >= 0x24D0 && c <= 0x24E9);
}

bool is_cased(const CodePoint& d) {
  if (!d.valid) return false;
  return g_unichar_isupper(d.value) || g_unichar_islower(d.value) || g_unichar_istitle(d.value) ||
         is_other_uppercase(d.value) || is_other_lowercase(d.value);
}

bool is_case_ignorable(const CodePoint& d) {
  if (!d.valid) return false;
  switch (d.value) {
    // clang-format off
    case '\'': case '.': case ':': case '^': case '`': case 0xA8: case 0xAD: case 0xAF:
    case 0xB4: case 0xB7: case 0xB8: case 0x2018: case 0x2019: case 0x2024: case 0x2027:
    case 0x387: case 0x5F4: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E:
    case 0xFF1A:
      // clang-format on
      return true;
    default:
      break;
  }
  switch (g_unichar_type(d.value)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      return false;
  }
}

// Capital sigma lowers to the final form when a cased letter precedes it and
// none follows it (case-ignorable characters in between are skipped).
bool sigma_is_final(std::string_view s, std::size_t at, std::size_t len) {
  // Looks at the original text on both sides of the sigma, which takes `len` bytes at `at`. A
  // sigma alone has no cased letter before it and is not final. In "ΑΣ.Β" the full stop is skipped
  // and the Β after it makes the sigma not final.
  bool cased_before = false;
  for (std::size_t end = at; end > 0;) {
    std::size_t start = 0;
    CodePoint d = decode_before(s, end, &start);
    end = start;
    // Tested before is_cased because some characters, such as U+02B0, are both; those must be
    // skipped, not taken as the neighbouring letter. An invalid byte is neither, so it ends the
    // search as a non-letter.
    if (is_case_ignorable(d)) continue;
    cased_before = is_cased(d);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + len; i < s.size();) {
    CodePoint d = decode_utf8(s, i);
    i += d.length;
    if (is_case_ignorable(d)) continue;
    return !is_cased(d);
  }
  return true;
}

}  // namespace

// `pos` must be less than s.size(), since the first byte is read unchecked. The lead byte gives
// the count of further bytes and the top bits of the value, and each further byte adds six bits:
// E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
CodePoint decode_utf8(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t value;
  // Narrowing the second byte for E0, ED, F0 and F4 rules out overlong forms, surrogates and
  // values above U+10FFFF before the rest is read.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF cannot start a character.
    return {0xFFFD, 1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return {0xFFFD, i, false};
    unsigned char b = byte(pos + i);
    unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    // `i` counts the bytes accepted so far, and the offending byte is not among them. E2 82
    // followed by "A" gives length 2, so "A" is decoded next as a character of its own.
    if (b < min || b > max) return {0xFFFD, i, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need + 1, true};
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Copy a whole ASCII run at once: most payloads are mostly ASCII.
    std::size_t j = i;
    while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
    out.append(s.substr(i, j - i));
    // decode_utf8 needs a byte at `j`, so the end has to be caught before the call.
    if (j == s.size()) break;
    CodePoint d = decode_utf8(s, j);
    if (d.valid)
      out.append(s.substr(j, d.length));
    else
      out += "\xEF\xBF\xBD";
    i = j + d.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    // clang-format off
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      // clang-format on
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::size_t leading_white_space_bytes(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    CodePoint d = decode_utf8(s, i);
    if (!d.valid || !is_white_space(d.value)) break;
    i += d.length;
  }
  return i;
}

// Decodes backwards from the end, so the cost depends on the trailing white space, not on the
// whole text. An invalid byte stops the trimming.
std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = 0;
    CodePoint d = decode_before(s, end, &start);
    if (!d.valid || !is_white_space(d.value)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(s.substr(leading_white_space_bytes(s)));
}

std::string_view trim_end_char(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // The result can differ in length from `s`, so offsets do not carry over; ascii_lower is the one
  // that keeps them. U+0130 and capital sigma are handled before the general case because
  // g_unichar_tolower maps one character to one character and knows nothing of its neighbours.
  for (std::size_t i = 0; i < s.size();) {
    CodePoint d = decode_utf8(s, i);
    if (!d.valid) {
      out.append(s.substr(i, d.length));
    } else if (d.value < 0x80) {
      char c = static_cast<char>(d.value);
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (d.value == 0x130) {
      out += "i\xCC\x87";  // i followed by a combining dot above
    } else if (d.value == 0x3A3) {
      append_utf8(out, sigma_is_final(s, i, d.length) ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, g_unichar_tolower(d.value));
    }
    i += d.length;
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte characters are all 0x80 or above, so this test cannot touch part of one.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Stops at the first character that its upper-case mapping would change. Characters without case
// map to themselves, so "123" and the empty text give true; "ß" maps to "SS" and gives false.
bool equals_own_upper(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    CodePoint d = decode_utf8(s, i);
    if (d.valid && d.value >= 'a' && d.value <= 'z') return false;
    if (d.valid && d.value >= 0x80) {
      // glib's full mapping; the locale only changes how 'i' maps, which the
      // ASCII branch above already settles.
      gchar* up = g_utf8_strup(s.data() + i, static_cast<gssize>(d.length));
      bool same = std::string_view(up) == s.substr(i, d.length);
      g_free(up);
      if (!same) return false;
    }
    i += d.length;
  }
  return true;
}

bool starts_with_upper(std::string_view word) {
  if (word.empty()) return false;
  CodePoint d = decode_utf8(word, 0);
  if (!d.valid) return false;
  if (d.value < 0x80) return d.value >= 'A' && d.value <= 'Z';
  return g_unichar_isupper(d.value) || is_other_uppercase(d.value);
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // An empty line in the middle is kept as an empty piece. "a\r\nb\n" gives "a" and "b", while a
  // final "b\r" without a line feed keeps its carriage return.
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // Start of the current word, or npos between words. Invalid bytes do not count as space, so they
  // stay inside a word.
  std::size_t word = std::string_view::npos;
  while (i < s.size()) {
    CodePoint d = decode_utf8(s, i);
    bool space = d.valid && is_white_space(d.value);
    if (space && word != std::string_view::npos) {
      out.push_back(s.substr(word, i - word));
      word = std::string_view::npos;
    } else if (!space && word == std::string_view::npos) {
      word = i;
    }
    i += d.length;
  }
  if (word != std::string_view::npos) out.push_back(s.substr(word));
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    CodePoint d = decode_utf8(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::size_t floor_char_boundary(std::string_view s, std::size_t i) {
  // Also guards the read of s[i] in the loop below. For "é", which takes two bytes, index 1 goes
  // back to 0 and index 2 is the end.
  if (i >= s.size()) return s.size();
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::optional<std::string> last_path_component(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  // `start` may equal the size after a trailing slash: "a/b/" then yields an empty part, which is
  // skipped, and "b" remains.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Only a final ".." is refused: "a/.." gives nothing, but "a/../b" gives "b". Components are not
  // resolved against each other.
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

}  // namespace corvane::text

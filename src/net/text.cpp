/*
 * Checks bytes as UTF-8 in one pass, copying valid sequences and writing a replacement character
 * for each broken one.
 */
#include "net/text.hpp"

namespace corvane::net {

std::string utf8_lossy(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Copy the whole ASCII run at once: most payloads are mostly ASCII.
      size_t j = i + 1;
      while (j < n && static_cast<unsigned char>(s[j]) < 0x80) ++j;
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    // The lead byte decides how many bytes follow; lo and hi narrow only the first of them. E0
    // needs at least A0, which rules out overlong forms, and ED at most 9F, which rules out
    // surrogates.
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    if (need == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(s[j]);
      if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) {
        ok = false;
        break;
      }
    }
    if (ok) out.append(s.substr(i, j - i));
    else out.append(kReplacement);
    // The byte that broke a sequence is read again: E2 82 41 gives one replacement, then the
    // letter A.
    i = j;
  }
  return out;
}

}  // namespace corvane::net

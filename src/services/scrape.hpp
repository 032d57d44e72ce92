// Small text tools the research scrapers share: query encoding, literal
// replacement and tag stripping over raw page text (no document tree).
#pragma once
#include <string>
#include <string_view>

namespace corvane::scrape {

// Percent-encodes every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~);
// with `space_as_plus`, a space becomes "+" as in a form.
std::string percent_encode(std::string_view text, bool space_as_plus = false);

// Replaces every `from` in `s` by `to`, left to right; replaced text is not
// scanned again.
void replace_all(std::string& s, std::string_view from, std::string_view to);

// `html` without anything from a '<' to the next '>'.
std::string strip_tags(std::string_view html);

}  // namespace corvane::scrape

// The text tools the research scrapers share over raw page text (no document
// tree): percent-encoding and decoding, literal replacement, the text between two
// markers, tag stripping and HTML entities.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane::scrape {

// Percent-encodes every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~);
// with `space_as_plus`, a space becomes "+" as in a form.
std::string percent_encode(std::string_view text, bool space_as_plus = false);

// '%' and two hexadecimal digits become that byte (any other '%' stays); with
// `plus_as_space`, '+' becomes a space as in a form. The bytes are then read as
// UTF-8, each invalid sequence replaced by U+FFFD.
std::string percent_decode(std::string_view text, bool plus_as_space);

// Replaces every `from` in `s` by `to`, left to right; replaced text is not
// scanned again.
void replace_all(std::string& s, std::string_view from, std::string_view to);

// The text between the first `start` and the first `end` after it; nothing when
// either is missing.
std::optional<std::string_view> extract_between(std::string_view text, std::string_view start,
                                                std::string_view end);

// `html` without anything from a '<' to the next '>'.
std::string strip_tags(std::string_view html);

// Nine entities replaced over the whole text, one after another: &amp; &lt; &gt;
// &quot; &#x27; &#39; &apos; &#x2F; &nbsp; (so "&amp;lt;" ends as '<'). No other
// entity or numeric reference is decoded.
std::string decode_html_entities(std::string_view text);

}  // namespace corvane::scrape

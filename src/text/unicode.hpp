// Text conventions shared by every reader of outside text (documents, pages,
// server answers): UTF-8 decoding, Unicode white space, full and
// locale-independent case mappings, lines, UTF-8 boundaries and file names.
// Every function accepts bytes that are not valid UTF-8: such bytes count as
// caseless, non-space characters and are copied unchanged.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::text {

// One character of UTF-8 at `pos`. An invalid sequence reads as U+FFFD spanning
// its longest valid-looking prefix (at least one byte), as the Unicode
// standard recommends for replacement.
struct CodePoint {
  char32_t value;
  std::size_t length;
  bool valid;
};
CodePoint decode_utf8(std::string_view s, std::size_t pos);

// The bytes read as UTF-8, each invalid sequence (as above) replaced by U+FFFD,
// so what was received can be stored and handed on as JSON.
std::string utf8_lossy(std::string_view bytes);

// The White_Space property (tab to carriage return, space, NEL, no-break
// spaces, the U+2000 block, line and paragraph separators, ideographic space).
bool is_white_space(char32_t c);

std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
// Bytes of white space at the start of `s`.
std::size_t leading_white_space_bytes(std::string_view s);
// Removes every trailing `c` (ASCII).
std::string_view trim_end_char(std::string_view s, char c);

// Full lower-case mapping (U+0130 expands, capital sigma becomes final sigma at
// the end of a word), the same in every locale.
std::string to_lower(std::string_view s);
// Only A to Z lowered: every byte keeps its place, so offsets found in the result
// hold in `s` (addresses, key names).
std::string ascii_lower(std::string_view s);
// True when `s` equals its own full upper-case mapping.
bool equals_own_upper(std::string_view s);
// True when the first character is A to Z or has the Unicode Uppercase property.
bool starts_with_upper(std::string_view word);

// Pieces between line feeds; one carriage return before a line feed is dropped;
// no empty piece after a final line feed.
std::vector<std::string_view> lines(std::string_view s);
// Pieces between runs of white space, none empty.
std::vector<std::string_view> split_white_space(std::string_view s);

bool is_valid_utf8(std::string_view s);
// The largest index <= i that does not fall inside a multi-byte character.
std::size_t floor_char_boundary(std::string_view s, std::size_t i);

// The last component of a path ("a/b/" gives "b", "." components are skipped);
// nothing when there is none, when it is "..", or when it is not valid UTF-8.
std::optional<std::string> last_path_component(std::string_view path);

}  // namespace corvane::text

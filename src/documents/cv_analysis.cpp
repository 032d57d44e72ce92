/*
 * Derives the structure and look of a CV from plain text and raw WordprocessingML, using string
 * searches instead of an XML parser. The text analyses walk the lines and compare each, stripped
 * and lower-cased, with the one table kHeadings. Sections use a slightly wider stripping than
 * style and contact fields, so a line can be a heading for one and not for the other. The
 * functions share no changing state and can be called in any order.
 */
#include "documents/cv_analysis.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "text/unicode.hpp"

namespace corvane {

namespace {

struct Heading {
  std::string_view text;
  std::string_view type;
};

// The texts must be lower case, as they are compared with lowered lines. The array size must equal
// the number of rows: a spare row would have an empty text and match a blank candidate.
constexpr std::array<Heading, 32> kHeadings = {{
    {"summary", "summary"},
    {"professional summary", "summary"},
    {"objective", "summary"},
    {"profile", "summary"},
    {"about me", "summary"},
    {"education", "education"},
    {"education & certifications", "education"},
    {"academic background", "education"},
    {"experience", "experience"},
    {"professional experience", "experience"},
    {"work experience", "experience"},
    {"employment history", "experience"},
    {"work history", "experience"},
    {"skills", "skills"},
    {"technical skills", "skills"},
    {"core competencies", "skills"},
    {"skills and interests", "skills"},
    {"languages", "languages"},
    {"certifications", "certifications"},
    {"certificates", "certifications"},
    {"licenses & certifications", "certifications"},
    {"projects", "projects"},
    {"personal projects", "projects"},
    {"awards", "awards"},
    {"honors", "awards"},
    {"awards & honors", "awards"},
    {"publications", "publications"},
    {"references", "references"},
    {"volunteer", "volunteer"},
    {"volunteer experience", "volunteer"},
    {"interests", "interests"},
    {"hobbies", "interests"},
}};

// Matches the whole line, so "work experience" is found and "work experience 2020" is not. The
// returned view points into the static table and outlives the argument.
std::optional<std::string_view> heading_type(std::string_view lowered) {
  for (const Heading& h : kHeadings)
    if (h.text == lowered) return h.type;
  return std::nullopt;
}

// Trim, drop the trailing ":" run and then the trailing "-" run, trim again;
// case kept. The style and contact analyses use this form.
std::string_view style_candidate(std::string_view line) {
  // The order of the two strips matters. "Skills -:" loses the colon, then the dash, and becomes
  // "Skills"; "Skills:-" loses only the dash and stays "Skills:", which matches no heading.
  std::string_view s = text::trim(line);
  s = text::trim_end_char(s, ':');
  s = text::trim_end_char(s, '-');
  return text::trim(s);
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// A rule line: longer than 2 bytes and made of one repeated rule character.
bool is_rule_line(std::string_view line) {
  // "---" passes and "-_-" does not, since one character must fill the line.
  if (line.size() <= 2) return false;
  for (char c : {'-', '_', '='})
    if (line.find_first_not_of(c) == std::string_view::npos) return true;
  constexpr std::string_view kBoxRule = "\xE2\x94\x80";  // U+2500
  // The box character takes three bytes, so a line of nothing else has a length divisible by three
  // and can be compared in steps of three. A single one already passes the length test above.
  if (line.size() % kBoxRule.size() != 0) return false;
  for (std::size_t i = 0; i < line.size(); i += kBoxRule.size())
    if (line.substr(i, kBoxRule.size()) != kBoxRule) return false;
  return true;
}

// A window of `length` bytes from `start`, ending on a character boundary at
// or before the byte limit.
std::string_view window(std::string_view s, std::size_t start, std::size_t length) {
  // start must not lie beyond the end of s, or the subtraction wraps. Taking the minimum with what
  // is left keeps the sum in range.
  std::size_t end = start + std::min(length, s.size() - start);
  // Rounding down could land before start; the maximum then gives an empty window instead of a
  // negative length.
  if (end < s.size()) end = std::max(start, text::floor_char_boundary(s, end));
  return s.substr(start, end - start);
}

}  // namespace

// Cuts the XML at each paragraph end, drops everything between angle brackets and joins the
// trimmed, non-empty paragraphs with newlines. Three paragraphs holding "Jane", nothing and
// "Skills" give two lines.
std::string docx_text_from_xml(std::string_view xml) {
  std::string out;
  std::string piece;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = xml.find("</w:p>", start);
    std::string_view part =
        xml.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    piece.clear();
    bool in_tag = false;
    for (char c : part) {
      if (c == '<')
        in_tag = true;
      else if (c == '>')
        in_tag = false;
      else if (!in_tag)
        piece.push_back(c);
    }
    std::string_view kept = text::trim(piece);
    if (!kept.empty()) {
      if (!out.empty()) out.push_back('\n');
      out.append(kept);
    }
    // The piece after the last paragraph end has been handled like the others by now, so text
    // there is kept.
    if (end == std::string_view::npos) break;
    // Six is the length of the closing paragraph tag.
    start = end + 6;
  }
  return out;
}

// Unlike style_candidate, this also drops a trailing run of "|", so "Skills |" starts a section
// but is no style heading.
std::optional<std::string> section_type_of(std::string_view line) {
  std::string_view s = text::trim(line);
  s = text::trim_end_char(s, ':');
  s = text::trim_end_char(s, '-');
  s = text::trim_end_char(s, '|');
  // The lowered string is a temporary that dies after this statement; the result stays valid
  // because it views the table.
  auto type = heading_type(text::to_lower(text::trim(s)));
  if (!type) return std::nullopt;
  return std::string(*type);
}

bool is_style_heading(std::string_view line) {
  return heading_type(text::to_lower(style_candidate(line))).has_value();
}

std::vector<CVTemplateSection> detect_sections(std::string_view content) {
  std::vector<CVTemplateSection> sections;
  for (std::string_view line : text::lines(content)) {
    std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    // The title keeps its case and punctuation. The order is the size before insertion, so it
    // counts from 0, and a repeated heading gives a further section.
    if (auto type = section_type_of(trimmed))
      sections.push_back({*type, std::string(trimmed), sections.size()});
  }
  return sections;
}

TemplateStyle detect_text_style(std::string_view content) {
  TemplateStyle style;
  std::size_t headings = 0, upper = 0, title = 0;
  for (std::string_view line : text::lines(content)) {
    std::string_view candidate = style_candidate(line);
    // Tests the trimmed line and not the candidate, because style_candidate would strip a line of
    // dashes down to nothing.
    if (is_rule_line(text::trim(line))) style.uses_lines = true;
    if (!heading_type(text::to_lower(candidate))) continue;
    ++headings;
    if (candidate.size() > 1 && text::equals_own_upper(candidate)) {
      ++upper;
      // The words of an upper-case heading start with capitals too; skipping ahead keeps it out of
      // the title count.
      continue;
    }
    auto words = text::split_white_space(candidate);
    // Every word must start with a capital, so "Skills and Interests" is not title case.
    if (std::all_of(words.begin(), words.end(),
                    [](std::string_view w) { return text::starts_with_upper(w); }))
      ++title;
  }
  // A strict majority is needed: with 3 headings the half is 1, so 2 must agree, and with 2
  // headings both must. Without headings 0 > 0 fails twice and the case is "normal".
  if (upper > headings / 2)
    style.section_header_case = "uppercase";
  else if (title > headings / 2)
    style.section_header_case = "title_case";
  else
    style.section_header_case = "normal";
  return style;
}

std::optional<std::string> header_color_from_styles(std::string_view styles) {
  std::size_t anchor = styles.find("Heading1");
  if (anchor == std::string_view::npos) return std::nullopt;
  // The search is confined to 1000 bytes from the first mention of the style, which limits how far
  // into later styles it can reach.
  std::string_view win = window(styles, anchor, 1000);
  std::size_t color = win.find("w:color");
  if (color == std::string_view::npos) return std::nullopt;
  // Both offsets of 7 skip the text just found: the color name here and the val attribute with its
  // opening quote below.
  std::size_t val = win.find("w:val=\"", color + 7);
  if (val == std::string_view::npos) return std::nullopt;
  std::size_t begin = val + 7;
  std::size_t end = win.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view value = win.substr(begin, end - begin);
  // "auto" names no concrete colour, so it counts as none. A value of 2F5496 comes back as
  // "#2F5496".
  if (value.empty() || value == "auto") return std::nullopt;
  return "#" + std::string(value);
}

std::optional<std::string> extract_xml_attr(std::string_view xml, std::string_view attr) {
  // The equals sign and quote belong to the needle, so w:ascii does not match w:asciiTheme. Only
  // the first hit is looked at; if its value is empty, the result is nothing.
  std::string needle = std::string(attr) + "=\"";
  std::size_t at = xml.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t begin = at + needle.size();
  std::size_t end = xml.find('"', begin);
  if (end == std::string_view::npos || end == begin) return std::nullopt;
  return std::string(xml.substr(begin, end - begin));
}

// Looks only at the top of the CV: up to ten non-blank lines, ending before the first style
// heading. The fields come out in a fixed order, each at most once.
std::vector<std::string> detect_contact_fields(std::string_view content) {
  std::vector<std::string_view> kept;
  for (std::string_view line : text::lines(content)) {
    std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    if (is_style_heading(trimmed)) break;
    kept.push_back(trimmed);
    if (kept.size() == 10) break;
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) joined += '\n';
    joined += kept[i];
  }
  // Lower-cased once, so the needles below must be lower case.
  const std::string header = text::to_lower(joined);

  auto any_of = [&](std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view n) { return contains(header, n); });
  };
  // Digits are counted over the whole header and not per line, so separators inside a number do
  // not matter.
  std::size_t digits =
      std::count_if(header.begin(), header.end(), [](char c) { return c >= '0' && c <= '9'; });
  bool short_comma_line = false;
  for (std::string_view line : text::lines(header)) {
    if (!contains(line, ",")) continue;
    bool all_short = true;
    for (std::size_t start = 0;;) {
      std::size_t comma = line.find(',', start);
      std::string_view part = line.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      // One part of 30 bytes or more rules the line out. "Lagos, Nigeria" has parts of 5 and 7
      // bytes and so counts as a location.
      if (text::trim(part).size() >= 30) all_short = false;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (all_short) short_comma_line = true;
  }

  std::vector<std::string> fields;
  // Any kept line counts as a name; its content is not examined.
  if (!kept.empty()) fields.push_back("name");
  if (any_of({"@", "email"})) fields.push_back("email");
  if (any_of({"phone", "tel", "+1", "+44", "+234"}) || digits >= 10) fields.push_back("phone");
  if (any_of({"linkedin"})) fields.push_back("linkedin");
  if (any_of({"github"})) fields.push_back("github");
  if (any_of({"portfolio", "website", "http"})) fields.push_back("website");
  if (any_of({"address", "city", "state"}) || short_comma_line) fields.push_back("location");
  return fields;
}

std::string detect_name_position(std::string_view content) {
  for (std::string_view line : text::lines(content)) {
    if (text::trim(line).empty()) continue;
    // The first non-blank line alone decides, and it must still carry its indent: more than 10
    // bytes of white space mean "center". Text from docx_text_from_xml starts with a trimmed
    // paragraph and gives "left".
    return text::leading_white_space_bytes(line) > 10 ? "center" : "left";
  }
  return "left";
}

std::optional<std::string> photo_position_from_document(std::string_view xml) {
  std::size_t drawing = xml.find("<w:drawing");
  if (drawing == std::string_view::npos) return std::nullopt;
  std::size_t paragraphs = 0;
  // find returns npos when no paragraph end is left; as the largest value it is not below drawing
  // and ends the loop. A third paragraph end before the drawing means that it sits too low, and no
  // position is given.
  for (std::size_t at = xml.find("</w:p>"); at < drawing; at = xml.find("</w:p>", at + 6)) {
    if (++paragraphs >= 3) return std::nullopt;
  }
  std::string_view win = window(xml, drawing, 2000);
  // Only a horizontal position with "left" and no "right" in the window gives "left"; a drawing
  // without positionH falls to "right".
  if (contains(win, "positionH") && contains(win, "left") && !contains(win, "right")) return "left";
  return "right";
}

}  // namespace corvane

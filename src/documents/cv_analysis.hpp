// The text heuristics of the CV template analysis: section headings, heading
// case and rules, contact fields, name and photo placement, and the paragraph
// text of a WordprocessingML part. Pure functions over text; none fails, every
// problem yields the neutral value.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct CVTemplateSection {
  std::string section_type;
  std::string title;
  std::uint64_t order = 0;
};

struct ContactLayout {
  std::string name_position = "left";
  bool includes_photo = false;
  std::optional<std::string> photo_base64;
  std::optional<std::string> photo_position;
  std::vector<std::string> fields;
};

struct TemplateStyle {
  std::optional<std::string> header_color;
  std::optional<std::string> font_family;
  std::string section_header_case = "normal";
  bool uses_lines = false;
};

// The paragraph rule of DOCX text extraction applied to the XML of a part.
std::string docx_text_from_xml(std::string_view xml);

// The section type for a line, by the section normalisation; nothing when it is no heading.
std::optional<std::string> section_type_of(std::string_view line);
// Whether a line is a heading by the style/contact normalisation.
bool is_style_heading(std::string_view line);

std::vector<CVTemplateSection> detect_sections(std::string_view text);
// The text part of the style: heading case and rule lines (colour and font null).
TemplateStyle detect_text_style(std::string_view text);
std::optional<std::string> header_color_from_styles(std::string_view styles_xml);
std::optional<std::string> extract_xml_attr(std::string_view xml, std::string_view attr);
std::vector<std::string> detect_contact_fields(std::string_view text);
std::string detect_name_position(std::string_view text);
std::optional<std::string> photo_position_from_document(std::string_view document_xml);

}  // namespace corvane

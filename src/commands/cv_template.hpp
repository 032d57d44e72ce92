// CV template analysis: the two document text extractors (shared with resume
// intake), the layout detectors, the CVTemplate record and its JSON text, the
// template's store keys and the commands upload_cv_template, get_cv_template
// and clear_cv_template.
#pragma once
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/switchboard.hpp"

namespace corvane {

class Store;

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

struct CVTemplate {
  std::string file_name;
  std::uint64_t uploaded_at = 0;
  std::vector<CVTemplateSection> sections;
  ContactLayout contact_layout;
  TemplateStyle style;
  std::string raw_text;
};

// Keys in the record's fixed order.
nlohmann::ordered_json to_json(const CVTemplate& t);

// --- Text extraction (errors are the user-facing texts) ---
std::expected<std::string, std::string> extract_pdf_text(const std::string& path);
std::expected<std::string, std::string> extract_docx_text(const std::string& path);
// The paragraph rule of extract_docx_text applied to the XML of a document part.
std::string docx_text_from_xml(std::string_view xml);

// --- Detectors (none fails; problems give the neutral value) ---
// The section type for a line, by the section normalisation; nothing when it is no heading.
std::optional<std::string> section_type_of(std::string_view line);
// Whether a line is a heading by the style/contact normalisation.
bool is_style_heading(std::string_view line);

std::vector<CVTemplateSection> detect_sections(std::string_view text);
TemplateStyle detect_style(std::string_view text, const std::optional<std::string>& docx_path);
// The text-only part of detect_style, and the two values read from a styles part.
TemplateStyle detect_text_style(std::string_view text);
std::optional<std::string> header_color_from_styles(std::string_view styles_xml);
std::optional<std::string> extract_xml_attr(std::string_view xml, std::string_view attr);
std::vector<std::string> detect_contact_fields(std::string_view text);
std::string detect_name_position(std::string_view text);

struct DocxPhoto {
  bool found = false;
  std::optional<std::string> data_uri;
};
DocxPhoto extract_docx_photo(const std::string& path);
std::optional<std::string> detect_photo_position(const std::string& path);
std::optional<std::string> photo_position_from_document(std::string_view document_xml);

// The whole analysis of a template file at `path`, taken at `now` (seconds since
// the epoch). The error is the user-facing text.
std::expected<CVTemplate, std::string> analyse_cv_template(const std::string& path,
                                                          std::uint64_t now);

// --- Store keys "cv_template" and "cv_template_file_name" ---
std::expected<void, std::string> persist_cv_template(Store& store, const std::string& json_text,
                                                     const std::string& file_name);
// The stored JSON text; nothing on any problem. Start-up restores the slot with it.
std::optional<std::string> load_cv_template_from_store(Store& store);
std::expected<void, std::string> clear_persisted_cv_template(Store& store);

void bind_cv_template_commands(Switchboard& sb);

}  // namespace corvane

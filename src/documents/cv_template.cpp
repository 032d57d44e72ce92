/*
 * Builds the CVTemplate record for one uploaded file and turns such a record into JSON.
 * analyse_cv_template picks the extractor by file ending, stops on an error or blank text, and
 * then runs the text detectors on the extracted content. For a DOCX it also goes back to the file
 * for the photo, the font and the heading colour, which stay unset for a PDF.
 */
#include "documents/cv_template.hpp"

#include "documents/docx.hpp"
#include "documents/extract.hpp"
#include "documents/files.hpp"
#include "text/unicode.hpp"

namespace corvane {
namespace {

using nlohmann::ordered_json;

// An absent value becomes null, so its key is still present in the record.
ordered_json optional_string(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

ordered_json to_json(const CVTemplate& t) {
  // Starts as an array, so a template without sections gives an empty list and not null.
  ordered_json sections = ordered_json::array();
  for (const auto& s : t.sections)
    sections.push_back(
        ordered_json{{"section_type", s.section_type}, {"title", s.title}, {"order", s.order}});
  const ContactLayout& c = t.contact_layout;
  ordered_json contact{{"name_position", c.name_position},
                       {"includes_photo", c.includes_photo},
                       {"photo_base64", optional_string(c.photo_base64)},
                       {"photo_position", optional_string(c.photo_position)},
                       {"fields", c.fields}};
  ordered_json style{{"header_color", optional_string(t.style.header_color)},
                     {"font_family", optional_string(t.style.font_family)},
                     {"section_header_case", t.style.section_header_case},
                     {"uses_lines", t.style.uses_lines}};
  return ordered_json{{"file_name", t.file_name}, {"uploaded_at", t.uploaded_at},
                      {"sections", sections},     {"contact_layout", contact},
                      {"style", style},           {"raw_text", t.raw_text}};
}

TemplateStyle detect_style(std::string_view content, const std::optional<std::string>& docx_path) {
  TemplateStyle style = detect_text_style(content);
  if (docx_path) {
    DocxStyleValues values = docx_style_values(*docx_path);
    // The text analysis leaves these two unset, so nothing found is overwritten here.
    style.font_family = std::move(values.font_family);
    style.header_color = std::move(values.header_color);
  }
  return style;
}

std::expected<CVTemplate, std::string> analyse_cv_template(const std::string& path,
                                                           std::uint64_t now) {
  CVTemplate t;
  t.file_name = text::last_path_component(path).value_or("template");
  // Only the ending is tested on the lowered path, so "CV.PDF" is accepted; the file itself is
  // opened by the path as given.
  const std::string lowered = text::to_lower(path);
  const bool docx = !lowered.ends_with(".pdf") && lowered.ends_with(".docx");
  std::expected<std::string, std::string> content;
  if (lowered.ends_with(".pdf"))
    content = extract_pdf_text(path);
  else if (docx)
    content = extract_docx_text(path);
  else
    return std::unexpected(
        "Unsupported file format. Please use PDF or DOCX files for CV templates.");
  if (!content) return std::unexpected(content.error());
  // Text of white space alone is an error too, so the detectors below have at least one non-blank
  // line.
  if (text::trim(*content).empty()) return std::unexpected(documents::kNoTextInFile);

  ContactLayout& contact = t.contact_layout;
  if (docx) {
    DocxPhoto photo = extract_docx_photo(path);
    // A photo can be found without a data URI, for instance when it is too large to inflate. The
    // position depends on found alone and can itself stay empty.
    contact.includes_photo = photo.found;
    contact.photo_base64 = std::move(photo.data_uri);
    if (photo.found) contact.photo_position = detect_photo_position(path);
  }
  t.sections = detect_sections(*content);
  t.style = detect_style(*content, docx ? std::optional<std::string>(path) : std::nullopt);
  contact.fields = detect_contact_fields(*content);
  contact.name_position = detect_name_position(*content);
  t.uploaded_at = now;
  // Moved last, since the detectors above still read the content.
  t.raw_text = std::move(*content);
  return t;
}

}  // namespace corvane

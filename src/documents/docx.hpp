// The DOCX side of document reading: the paragraph text of word/document.xml
// with the user-facing failure texts, and the values the template analysis
// reads from other parts (styles, media, drawing placement).
#pragma once
#include <optional>
#include <string>

namespace corvane {

// The text of a DOCX (paragraph rule of docx_text_from_xml); on failure nothing,
// with the user-facing text in `error` ("Failed to open DOCX file: {}", "Failed to
// read DOCX archive: {}", "Failed to find document.xml in DOCX: {}", "Failed to
// read document.xml: {}"). extract_docx_text (documents/extract) is the same as a
// std::expected, which the fuzz build's clang 14 cannot compile.
std::optional<std::string> read_docx_text(const std::string& path, std::string* error);

struct DocxStyleValues {
  std::optional<std::string> font_family;
  std::optional<std::string> header_color;
};
// Font and heading colour from word/styles.xml; both null when unreadable.
DocxStyleValues docx_style_values(const std::string& path);

struct DocxPhoto {
  bool found = false;
  std::optional<std::string> data_uri;
};
DocxPhoto extract_docx_photo(const std::string& path);
std::optional<std::string> detect_photo_position(const std::string& path);

}  // namespace corvane

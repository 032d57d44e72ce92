// CV template analysis as a whole: the CVTemplate record with its JSON text, and
// the analysis of one uploaded PDF or DOCX (text, sections, style, contact layout,
// name and photo placement).
#pragma once
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/cv_analysis.hpp"

namespace corvane {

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

// Heading case, rules and, for a DOCX, font and heading colour from its styles part.
TemplateStyle detect_style(std::string_view text, const std::optional<std::string>& docx_path);

// The whole analysis of a template file at `path`, taken at `now` (seconds since
// the epoch). The error is the user-facing text.
std::expected<CVTemplate, std::string> analyse_cv_template(const std::string& path,
                                                           std::uint64_t now);

}  // namespace corvane

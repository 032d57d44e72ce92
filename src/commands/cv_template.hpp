// CV template analysis: the two document text extractors (shared with resume
// intake), the layout detectors, the CVTemplate record and its JSON text, the
// template's store keys and the commands upload_cv_template, get_cv_template
// and clear_cv_template.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/switchboard.hpp"
#include "documents/cv_analysis.hpp"
#include "documents/docx.hpp"

namespace corvane {

class Store;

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
// Bounds of PDF input: larger files are refused unread, later pages are not read.
inline constexpr std::size_t kMaxPdfBytes = 50u << 20;
inline constexpr int kMaxPdfPages = 500;
std::expected<std::string, std::string> extract_pdf_text(const std::string& path);
std::expected<std::string, std::string> extract_docx_text(const std::string& path);
// Heading case, rules and, for a DOCX, font and heading colour from its styles part.
TemplateStyle detect_style(std::string_view text, const std::optional<std::string>& docx_path);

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

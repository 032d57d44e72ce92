// The two document text extractors, shared by resume intake and the CV template
// analysis: a PDF's whole text (poppler, pages in order) and a DOCX's paragraphs.
#pragma once
#include <cstddef>
#include <expected>
#include <string>

namespace corvane {

// Bounds of PDF input: larger files are refused unread, later pages are not read.
inline constexpr std::size_t kMaxPdfBytes = 50u << 20;
inline constexpr int kMaxPdfPages = 500;

// The error is the user-facing text ("Failed to read PDF: {}", "Failed to extract
// PDF text: {}").
std::expected<std::string, std::string> extract_pdf_text(const std::string& path);
// read_docx_text as a std::expected; the same user-facing texts.
std::expected<std::string, std::string> extract_docx_text(const std::string& path);

}  // namespace corvane

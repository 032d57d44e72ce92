/*
 * Picks a reader by the path's suffix, ignoring case: PDF and DOCX go to their extractors, while
 * plain text is read under a size cap and must be UTF-8.
 */
#include "documents/resume.hpp"

#include "documents/extract.hpp"
#include "documents/files.hpp"
#include "text/unicode.hpp"

namespace corvane {

std::expected<std::string, std::string> read_resume_file(const std::string& path) {
  // Only the suffix test uses the lowered copy; opening needs the original spelling.
  const std::string lowered = text::to_lower(path);
  if (lowered.ends_with(".pdf")) return extract_pdf_text(path);
  if (lowered.ends_with(".docx")) return extract_docx_text(path);
  if (!lowered.ends_with(".txt"))
    return std::unexpected("Unsupported file format. Please use PDF, DOCX, or TXT files.");
  auto bytes = documents::read_whole_file(path, kMaxTextResumeBytes);
  if (!bytes) return std::unexpected("Failed to read file: " + bytes.error());
  if (!text::is_valid_utf8(*bytes))
    return std::unexpected("Failed to read file: the file is not valid UTF-8 text");
  return std::move(*bytes);
}

}  // namespace corvane

// Resume intake: the text of a resume file chosen by the user, by its suffix.
#pragma once
#include <cstddef>
#include <expected>
#include <string>

namespace corvane {

// A plain-text resume larger than this is refused unread.
inline constexpr std::size_t kMaxTextResumeBytes = std::size_t{10} << 20;

// The text of a .pdf, .docx or .txt file (suffix in any case); a text file must be
// valid UTF-8 and at most kMaxTextResumeBytes. The error is the user-facing text.
std::expected<std::string, std::string> read_resume_file(const std::string& path);

}  // namespace corvane

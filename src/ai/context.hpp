// The interview-coach system prompt, composed from fixed text and the resume.
#pragma once
#include <optional>
#include <string>

namespace corvane::ai {

// 536 characters without a resume; 747 + n with a resume of n characters (an
// empty resume still adds its frame).
std::string build_system_prompt(const std::optional<std::string>& resume);

}  // namespace corvane::ai

/*
 * Joins constant blocks of text into one system prompt: the introduction, a resume section when
 * there is one, then the guidelines. The blocks carry their own line breaks and are appended
 * without separators, so editing one also changes the spacing and the total length.
 */
#include "ai/context.hpp"

#include <string_view>

namespace corvane::ai {
namespace {

constexpr std::string_view kIntroduction =
    "You are an expert interview coach and technical assistant. You help the user answer "
    "interview questions clearly, concisely, and confidently. Provide structured, actionable "
    "answers.\n\n";
constexpr std::string_view kResumeOpening = "=== USER'S RESUME ===\n";
constexpr std::string_view kResumeClosing = "\n=== END RESUME ===\n\n";
// Says "above", so it has to follow the resume text.
constexpr std::string_view kResumeGuidance =
    "When answering, draw from the user's background and experience as described in their resume "
    "above. Reference specific projects, skills, and experiences when relevant.\n\n";
constexpr std::string_view kGuidelines =
    "Guidelines:\n"
    "- Give concise, interview-ready answers\n"
    "- Use the STAR method for behavioral questions (Situation, Task, Action, Result)\n"
    "- For technical questions, explain your reasoning step-by-step\n"
    "- For coding questions, provide clean, well-commented code\n"
    "- Keep answers under 250 words unless a longer response is needed\n"
    "- Be direct and confident in tone";

}  // namespace

std::string build_system_prompt(const std::optional<std::string>& resume) {
  std::string prompt(kIntroduction);
  // Presence decides, not length. The frame adds 22 + 21 + 168 = 211 characters around the resume,
  // which is inserted unaltered.
  if (resume) {
    prompt += kResumeOpening;
    prompt += *resume;
    prompt += kResumeClosing;
    prompt += kResumeGuidance;
  }
  prompt += kGuidelines;
  return prompt;
}

}  // namespace corvane::ai

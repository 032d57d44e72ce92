// Resume intake and persistence: turning a chosen PDF, DOCX or TXT file into
// text, the resume slot, the store keys "resume_text" / "resume_file_name" and
// the five resume commands.
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "commands/switchboard.hpp"

namespace corvane {

class Store;

// The text of a resume file by its suffix (.pdf, .docx, .txt, any case); the
// error is the user-facing text.
std::expected<std::string, std::string> read_resume_file(const std::string& path);

std::expected<void, std::string> persist_resume(Store& store, const std::string& text,
                                                const std::string& file_name);
// The stored resume text; nothing on any problem. Start-up restores the slot with it.
std::optional<std::string> load_resume_from_store(Store& store);
std::optional<std::string> load_resume_file_name(Store& store);
std::expected<void, std::string> clear_persisted_resume(Store& store);

void bind_resume_commands(Switchboard& sb);

}  // namespace corvane

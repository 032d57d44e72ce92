// The five resume commands: upload (PDF, DOCX or TXT), read, save, clear and the
// file name. The text lives in the resume slot and in the store (kStoredResume).
#pragma once
#include <vector>

#include "commands/switchboard.hpp"

namespace corvane {

std::vector<Command> resume_commands();

}  // namespace corvane

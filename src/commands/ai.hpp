// The AI commands: send_message, send_message_with_search, send_standalone_prompt
// and transcribe_audio.
#pragma once
#include <vector>

#include "commands/switchboard.hpp"

namespace corvane {

std::vector<Command> ai_commands();

}  // namespace corvane

// The AI commands: send_message, send_message_with_search, send_standalone_prompt
// and transcribe_audio.
#pragma once
#include "commands/switchboard.hpp"

namespace corvane {

void bind_ai_commands(Switchboard& sb);

}  // namespace corvane

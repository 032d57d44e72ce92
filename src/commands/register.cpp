#include "commands/ai.hpp"
#include "commands/settings.hpp"
#include "commands/switchboard.hpp"

namespace corvane {

void register_commands(Switchboard& sb) {
  bind_settings_commands(sb);
  bind_ai_commands(sb);
}

}  // namespace corvane

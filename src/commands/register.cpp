#include "commands/settings.hpp"
#include "commands/switchboard.hpp"

namespace corvane {

void register_commands(Switchboard& sb) {
  bind_settings_commands(sb);
}

}  // namespace corvane

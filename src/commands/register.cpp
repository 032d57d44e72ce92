/*
 * Gathers the commands of all modules into one table, sorts it into the contract's order and
 * installs it on the switchboard.
 */
#include "commands/register.hpp"

#include <algorithm>
#include <iterator>

#include "commands/ai.hpp"
#include "commands/capture.hpp"
#include "commands/crawl.hpp"
#include "commands/cv_template.hpp"
#include "commands/resume.hpp"
#include "commands/search.hpp"
#include "commands/settings.hpp"
#include "commands/window.hpp"

namespace corvane {

std::vector<Command> command_table() {
  std::vector<Command> all;
  for (auto module : {&ai_commands, &settings_commands, &window_commands, &capture_commands,
                      &resume_commands, &cv_template_commands, &search_commands, &crawl_commands}) {
    std::vector<Command> commands = module();
    std::move(commands.begin(), commands.end(), std::back_inserter(all));
  }
  // Names outside the contract go last, in the order they came.
  auto rank = [](const Command& c) {
    // The position in kCommandNames; a name not found there gets the list's length, which is
    // higher than any real position.
    return std::find(kCommandNames.begin(), kCommandNames.end(), c.name) - kCommandNames.begin();
  };
  // Stability matters for equal ranks: unknown names, or one name registered twice, keep the order
  // of the module list above.
  std::stable_sort(all.begin(), all.end(),
                   [&](const Command& a, const Command& b) { return rank(a) < rank(b); });
  return all;
}

std::expected<void, std::string> register_commands(Switchboard& sb) {
  return sb.install(command_table());
}

}  // namespace corvane

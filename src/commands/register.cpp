#include "commands/ai.hpp"
#include "commands/capture.hpp"
#include "commands/crawl.hpp"
#include "commands/cv_template.hpp"
#include "commands/resume.hpp"
#include "commands/search.hpp"
#include "commands/settings.hpp"
#include "commands/switchboard.hpp"
#include "commands/window.hpp"

namespace corvane {

void register_commands(Switchboard& sb) {
  bind_settings_commands(sb);
  bind_window_commands(sb);
  bind_capture_commands(sb);
  bind_search_commands(sb);
  bind_crawl_commands(sb);
  bind_resume_commands(sb);
  bind_cv_template_commands(sb);
  bind_ai_commands(sb);
}

}  // namespace corvane

#include "commands/window.hpp"

namespace corvane {

using nlohmann::json;

CommandResult toggle_overlay_now(Windows& windows) {
  if (!windows.exists(kOverlayWindow)) {
    if (auto created = windows.create_overlay(); !created) return std::unexpected(created.error());
    return json(nullptr);
  }
  auto visible = windows.is_visible(kOverlayWindow);
  if (!visible) return std::unexpected(visible.error());
  if (*visible) {
    if (auto r = windows.hide(kOverlayWindow); !r) return std::unexpected(r.error());
    return json(nullptr);
  }
  if (auto r = windows.show(kOverlayWindow); !r) return std::unexpected(r.error());
  if (auto r = windows.focus(kOverlayWindow); !r) return std::unexpected(r.error());
  return json(nullptr);
}

CommandResult toggle_overlay(App& app) {
  // One hop to the GTK thread for the whole toggle, so two toggles never interleave
  // (a held Alt+Space repeats quickly) and the overlay is created at most once.
  return app.run_on_main([&app] { return toggle_overlay_now(app.windows()); });
}

std::vector<Command> window_commands() {
  return {{"toggle_overlay", {}, [](const Args&, CommandContext& ctx) {
             return toggle_overlay(ctx.app);
           }}};
}

}  // namespace corvane

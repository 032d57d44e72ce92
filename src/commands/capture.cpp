/*
 * Takes a screenshot with the app's own windows out of the picture. The body hides them, waits for
 * the screen to settle, captures through a source from the given factory and shows the windows
 * again before it looks at the outcome. Window calls are handed to the main thread, while the wait
 * and the capture stay on the command's thread.
 */
#include "commands/capture.hpp"

#include <fmt/core.h>

#include <thread>

#include "capture/screenshot.hpp"

namespace corvane {

using nlohmann::json;

void hide_app_windows(App& app) {
  app.run_on_main([&app] {
    Windows& w = app.windows();
    for (const char* label : {kMainWindow, kOverlayWindow})
      if (w.exists(label)) (void)w.hide(label);
  });
}

void show_app_windows(App& app) {
  app.run_on_main([&app] {
    Windows& w = app.windows();
    if (w.exists(kMainWindow)) {
      (void)w.show(kMainWindow);
      (void)w.focus(kMainWindow);
    }
    // The overlay is shown without a focus call of its own; only the main window asks for the
    // focus.
    if (w.exists(kOverlayWindow)) (void)w.show(kOverlayWindow);
  });
}

CommandBody capture_screen_body(ScreenSourceFactory open_source, CaptureTiming timing) {
  return [open_source = std::move(open_source), timing](const Args& args,
                                                        CommandContext& ctx) -> CommandResult {
    const std::uint64_t index = args.u64("monitorIndex");
    hide_app_windows(ctx.app);
    std::this_thread::sleep_for(timing.settle);
    // This task's own thread is the blocking worker; what escapes the pipeline is
    // reported like a worker that died, and the windows come back regardless.
    std::expected<std::string, std::string> outcome;
    try {
      // The source lives only inside this block, so it is released before the windows return.
      auto source = open_source();
      outcome = capture_monitor(*source, index, timing.between);
    } catch (const std::exception& e) {
      outcome = std::unexpected(fmt::format("Task failed: {}", e.what()));
    } catch (...) {
      outcome = std::unexpected(std::string("Task failed: the capture ended unexpectedly"));
    }
    show_app_windows(ctx.app);
    // Checked only after the windows are back; returning any earlier would leave them hidden.
    if (!outcome) return std::unexpected(outcome.error());
    return json(std::move(*outcome));
  };
}

std::vector<Command> capture_commands() {
  return {{"capture_screen",
           {{"monitorIndex", ArgType::NonNegInt}},
           capture_screen_body(&open_screen_source)}};
}

}  // namespace corvane

// capture_screen: both windows hidden, the screenshot of one monitor taken
// (capture/screenshot), the windows shown again. The pieces are separate so tests
// can drive each one.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/app.hpp"
#include "capture/screen.hpp"
#include "commands/switchboard.hpp"

namespace corvane {

// Hides "main" and "overlay" where they exist; failures are ignored.
void hide_app_windows(App& app);
// Shows "main" with the keyboard focus and shows "overlay", where they exist.
void show_app_windows(App& app);

struct CaptureTiming {
  std::chrono::milliseconds settle{400};   // for the screen to redraw without our windows
  std::chrono::milliseconds between{500};  // between two frames
};
using ScreenSourceFactory = std::function<std::unique_ptr<ScreenSource>()>;

// The capture_screen body over a given facility (tests pass their own).
CommandBody capture_screen_body(ScreenSourceFactory open_source, CaptureTiming timing = {});

std::vector<Command> capture_commands();

}  // namespace corvane

// toggle_overlay: the overlay window created on demand, then hidden and shown
// again in turn (also what the toggleOverlay hotkey, Alt+Space by default, does).
#pragma once
#include <vector>

#include "app/app.hpp"
#include "commands/switchboard.hpp"

namespace corvane {

// The toggle itself; GTK thread only.
CommandResult toggle_overlay_now(Windows& windows);
// Runs the toggle on the GTK thread and waits for it; never call from that thread.
CommandResult toggle_overlay(App& app);

std::vector<Command> window_commands();

}  // namespace corvane

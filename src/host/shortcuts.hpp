// The system-wide hotkeys (X11 key grabs through keybinder, or the desktop portal's
// global shortcuts on Wayland): the settings' toggleOverlay shows and hides the
// overlay; captureScreen, toggleMic and toggleListening ask every window to capture
// the screen, toggle the microphone or toggle live listening.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "state.hpp"

namespace corvane {

class Host;

// A hotkey text of the settings ("Alt+Space", "Ctrl+Shift+S") as an accelerator
// keybinder takes ("<Alt>space"), or nothing when it names no key with at least one
// modifier. Needs GDK (the key names are its own).
std::optional<std::string> accelerator_of(std::string_view hotkey);

// Once, on the GTK thread, after the main window exists. Each stored text that is
// not a key combination falls back to its default. A hotkey that cannot be
// registered is reported on standard error and left out; the others still work.
// On Wayland the portal answers later (the desktop may ask the user first).
void register_global_shortcuts(Host& host, const HotkeyConfig& hotkeys);

}  // namespace corvane

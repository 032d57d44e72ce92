// The three fixed system-wide hotkeys (X11 key grabs through keybinder): Alt+Space
// toggles the overlay, Alt+S and Alt+M ask every window to capture the screen or
// toggle the microphone.
#pragma once

namespace corvane {

class Shell;

// Once, on the GTK thread, after the main window exists. A hotkey that cannot be
// grabbed is reported on standard error and left out; the others still work.
void register_global_shortcuts(Shell& shell);

}  // namespace corvane

#include "shell/gtk/shortcuts.hpp"

#include <fmt/core.h>
#include <keybinder.h>

#include "commands/window.hpp"
#include "shell/gtk/shell.hpp"

namespace corvane {
namespace {

struct Hotkey {
  const char* accelerator;
  const char* name;
  void (*on_press)(Shell&);
};

// keybinder calls back on key presses only; releases never reach these.
const Hotkey kHotkeys[] = {
    {"<Alt>space", "Alt+Space",
     [](Shell& shell) {
       // Off the GTK thread: the toggle waits for that thread itself.
       shell.runtime().spawn([&shell] { (void)toggle_overlay(shell); });
     }},
    {"<Alt>s", "Alt+S", [](Shell& shell) { shell.emit("global-capture", nullptr); }},
    {"<Alt>m", "Alt+M", [](Shell& shell) { shell.emit("global-mic-toggle", nullptr); }},
};

struct Binding {
  Shell* shell;
  const Hotkey* hotkey;
};

void on_hotkey(const char*, void* data) {
  auto* b = static_cast<Binding*>(data);
  b->hotkey->on_press(*b->shell);
}

// keybinder reports a refused grab with a GLib warning of its own; ours is the
// only line the user should see.
void drop_binding_warning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && g_str_has_prefix(message, "Binding '")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void register_global_shortcuts(Shell& shell) {
  bool supported = keybinder_supported();
  if (supported) keybinder_init();
  for (const Hotkey& hotkey : kHotkeys) {
    if (!supported) {
      fmt::print(stderr, "Warning: Could not register {} shortcut: {}\n", hotkey.name,
                 "global shortcuts need an X11 display (on Wayland, start Corvane with GDK_BACKEND=x11)");
      continue;
    }
    // Lives as long as the grab, that is until the process ends.
    auto* binding = new Binding{&shell, &hotkey};
    guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_binding_warning, nullptr);
    bool bound = keybinder_bind(hotkey.accelerator, on_hotkey, binding);
    g_log_remove_handler(nullptr, handler);
    if (!bound) {
      delete binding;
      fmt::print(stderr, "Warning: Could not register {} shortcut: {}\n", hotkey.name,
                 "the key combination is already taken by another program");
    }
  }
}

}  // namespace corvane

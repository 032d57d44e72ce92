#include "shell/gtk/shortcuts.hpp"

#include <fmt/core.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <vector>

#include "commands/window.hpp"
#include "shell/gtk/shell.hpp"

namespace corvane {
namespace {

struct Hotkey {
  const char* accelerator;
  guint keyval;
  const char* name;
  void (*on_press)(Shell&);
};

const Hotkey kHotkeys[] = {
    {"<Alt>space", GDK_KEY_space, "Alt+Space",
     [](Shell& shell) {
       // Off the GTK thread: the toggle waits for that thread itself.
       shell.runtime().spawn([&shell] { (void)toggle_overlay(shell); });
     }},
    {"<Alt>s", GDK_KEY_s, "Alt+S", [](Shell& shell) { shell.emit("global-capture", nullptr); }},
    {"<Alt>m", GDK_KEY_m, "Alt+M", [](Shell& shell) { shell.emit("global-mic-toggle", nullptr); }},
};

// A held key repeats its press many times a second; a hotkey acts once per press
// and is armed again by the release. A press long after the previous one counts
// as new even if its release never reached us.
constexpr guint32 kRepeatWindowMs = 1000;

struct Binding {
  Shell* shell;
  const Hotkey* hotkey;
  std::vector<guint> keycodes;
  bool held = false;
  guint32 last_press = 0;
};

// GTK thread only, like everything below.
std::vector<Binding*>& bindings() {
  static std::vector<Binding*> all;
  return all;
}

void on_hotkey(const char*, void* data) {
  auto* b = static_cast<Binding*>(data);
  guint32 now = keybinder_get_current_event_time();
  bool repeat = b->held && now - b->last_press < kRepeatWindowMs;
  b->held = true;
  b->last_press = now;
  if (!repeat) b->hotkey->on_press(*b->shell);
}

// keybinder reports only presses; the releases of the grabbed keys arrive at the
// root window too.
GdkFilterReturn watch_releases(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  for (Binding* b : bindings())
    for (guint code : b->keycodes)
      if (code == event->xkey.keycode) b->held = false;
  return GDK_FILTER_CONTINUE;
}

std::vector<guint> keycodes_of(guint keyval) {
  std::vector<guint> out;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n))
    for (gint i = 0; i < n; ++i) out.push_back(keys[i].keycode);
  g_free(keys);
  return out;
}

// keybinder reports a refused grab with a GLib warning of its own; ours is the
// only line the user should see.
void drop_binding_warning(const gchar* domain, GLogLevelFlags level, const gchar* message,
                          gpointer) {
  if (message && g_str_has_prefix(message, "Binding '")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void register_global_shortcuts(Shell& shell) {
  bool supported = keybinder_supported();
  if (supported) {
    keybinder_init();
    gdk_window_add_filter(gdk_get_default_root_window(), watch_releases, nullptr);
  }
  for (const Hotkey& hotkey : kHotkeys) {
    if (!supported) {
      fmt::print(
          stderr, "Warning: Could not register {} shortcut: {}\n", hotkey.name,
          "global shortcuts need an X11 display (on Wayland, start Corvane with GDK_BACKEND=x11)");
      continue;
    }
    // Lives as long as the grab, that is until the process ends.
    auto* binding = new Binding{&shell, &hotkey, keycodes_of(hotkey.keyval)};
    guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_binding_warning, nullptr);
    bool bound = keybinder_bind(hotkey.accelerator, on_hotkey, binding);
    g_log_remove_handler(nullptr, handler);
    if (!bound) {
      delete binding;
      fmt::print(stderr, "Warning: Could not register {} shortcut: {}\n", hotkey.name,
                 "the key combination is already taken by another program");
      continue;
    }
    bindings().push_back(binding);
  }
}

}  // namespace corvane

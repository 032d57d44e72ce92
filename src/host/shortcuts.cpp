#include "host/shortcuts.hpp"

#include <fmt/core.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <algorithm>
#include <set>
#include <vector>

#include "commands/window.hpp"
#include "host/host.hpp"
#include "host/portal_shortcuts.hpp"
#include "text/unicode.hpp"

namespace corvane {
namespace {

struct Action {
  std::string HotkeyConfig::*text;
  void (*on_press)(Host&);
  const char* portal_id;
  const char* description;  // what the desktop's shortcut settings show
};

const Action kActions[] = {
    {&HotkeyConfig::toggleOverlay,
     [](Host& host) {
       // Off the GTK thread: the toggle waits for that thread itself.
       host.runtime().spawn([&host] { (void)toggle_overlay(host); });
     },
     "toggle-overlay", "Show or hide the Corvane overlay"},
    {&HotkeyConfig::captureScreen, [](Host& host) { host.emit("global-capture", nullptr); },
     "capture-screen", "Capture the screen and ask about it"},
    {&HotkeyConfig::toggleMic, [](Host& host) { host.emit("global-mic-toggle", nullptr); },
     "toggle-mic", "Switch the microphone on or off"},
    {&HotkeyConfig::toggleListening, [](Host& host) { host.emit("global-listen-toggle", nullptr); },
     "toggle-listening", "Start or stop listening to the call"},
};

constexpr const char* kNeedsX11 =
    "global shortcuts need an X11 display (on Wayland, start Corvane with GDK_BACKEND=x11)";

// A held key repeats its press many times a second; a hotkey acts once per press
// and is armed again by the release. A press long after the previous one counts
// as new even if its release never reached us.
constexpr guint32 kRepeatWindowMs = 1000;

struct Binding {
  Host* host;
  const Action* action;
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
  if (!repeat) b->action->on_press(*b->host);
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

void warn(std::string_view hotkey, std::string_view reason) {
  fmt::print(stderr, "Warning: Could not register {} shortcut: {}\n", hotkey, reason);
}

}  // namespace

std::optional<std::string> accelerator_of(std::string_view hotkey) {
  static constexpr std::pair<std::string_view, std::string_view> kModifiers[] = {
      {"alt", "<Alt>"},           {"ctrl", "<Control>"},
      {"control", "<Control>"},   {"shift", "<Shift>"},
      {"super", "<Super>"},       {"meta", "<Super>"},
      {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"},
  };
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    std::size_t plus = hotkey.find('+', start);
    parts.emplace_back(hotkey.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  std::string accelerator;
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string lower = text::ascii_lower(parts[i]);
    auto it = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                           [&](const auto& m) { return m.first == lower; });
    if (it == std::end(kModifiers) || !seen.insert(it->second).second) return std::nullopt;
    accelerator += it->second;
  }
  // Key names are GDK's ("space", "s", "F5", "Return"); the settings write them
  // capitalised ("Space", "S").
  const std::string& key = parts.back();
  guint keyval = key.empty() ? GDK_KEY_VoidSymbol : gdk_keyval_from_name(key.c_str());
  if (keyval == GDK_KEY_VoidSymbol && !key.empty())
    keyval = gdk_keyval_from_name(text::ascii_lower(key).c_str());
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return std::nullopt;
  keyval = gdk_keyval_to_lower(keyval);
  const char* name = gdk_keyval_name(keyval);
  if (!name) return std::nullopt;
  accelerator += name;
  guint parsed = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &parsed, &mods);
  if (parsed == 0 || mods == 0) return std::nullopt;
  return accelerator;
}

namespace {

// A hotkey as it will be asked for: the settings' text (or its default) and its
// accelerator.
struct Wanted {
  const Action* action;
  std::string name;
  std::string accelerator;
};

// Each stored text that is not a key combination falls back to its default; a
// combination two hotkeys share goes to the first only.
std::vector<Wanted> wanted_hotkeys(const HotkeyConfig& hotkeys) {
  static const HotkeyConfig kDefaults{};
  std::vector<Wanted> out;
  std::set<std::string> taken;
  for (const Action& action : kActions) {
    std::string name = hotkeys.*action.text;
    auto accelerator = accelerator_of(name);
    if (!accelerator) {
      const std::string& fallback = kDefaults.*action.text;
      warn(name, fmt::format("not a key combination; {} is used instead", fallback));
      name = fallback;
      accelerator = accelerator_of(name);
    }
    if (!accelerator || !taken.insert(*accelerator).second) {
      warn(name, "the key combination is already used by another Corvane shortcut");
      continue;
    }
    out.push_back({&action, name, *accelerator});
  }
  return out;
}

void grab_with_keybinder(Host& host, const std::vector<Wanted>& wanted) {
  keybinder_init();
  // Keys and modifiers as pressed: "cooked" matching would count the Shift of
  // Ctrl+Shift+O as spent on the capital and never match it.
  keybinder_set_use_cooked_accelerators(FALSE);
  gdk_window_add_filter(gdk_get_default_root_window(), watch_releases, nullptr);
  for (const Wanted& w : wanted) {
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(w.accelerator.c_str(), &keyval, &mods);
    // Lives as long as the grab, that is until the process ends.
    auto* binding = new Binding{&host, w.action, keycodes_of(keyval)};
    guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_binding_warning, nullptr);
    bool bound = keybinder_bind(w.accelerator.c_str(), on_hotkey, binding);
    g_log_remove_handler(nullptr, handler);
    if (!bound) {
      delete binding;
      warn(w.name, "the key combination is already taken by another program");
      continue;
    }
    bindings().push_back(binding);
  }
}

// A Wayland session grants no key grabs; its desktop portal may bind shortcuts
// for us, with the user's consent.
void bind_with_portal(Host& host, std::vector<Wanted> wanted) {
  std::vector<PortalShortcut> shortcuts;
  for (const Wanted& w : wanted)
    shortcuts.push_back(
        {w.action->portal_id, w.action->description, portal_trigger(w.accelerator).value_or("")});
  bind_portal_shortcuts(
      std::move(shortcuts),
      [&host](const std::string& id) {
        for (const Action& action : kActions)
          if (id == action.portal_id) action.on_press(host);
      },
      [wanted = std::move(wanted)](std::expected<std::vector<BoundShortcut>, PortalRefusal> bound) {
        for (const Wanted& w : wanted) {
          if (!bound) {
            warn(w.name, bound.error().offered ? bound.error().reason : kNeedsX11);
            continue;
          }
          bool granted = std::any_of(bound->begin(), bound->end(), [&](const BoundShortcut& b) {
            return b.id == w.action->portal_id;
          });
          if (!granted) warn(w.name, "the desktop did not bind it");
        }
      });
}

}  // namespace

void register_global_shortcuts(Host& host, const HotkeyConfig& hotkeys) {
  std::vector<Wanted> wanted = wanted_hotkeys(hotkeys);
  if (keybinder_supported())
    grab_with_keybinder(host, wanted);
  else
    bind_with_portal(host, std::move(wanted));
}

}  // namespace corvane

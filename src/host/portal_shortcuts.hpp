// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts),
// the one way a Wayland session lets an app have system-wide keys: a session is
// created, the shortcuts are bound with our combinations as preferred triggers
// (the desktop may ask the user, who has the last word), and every press arrives
// as an Activated signal.
#pragma once
#include <gio/gio.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct PortalShortcut {
  std::string id;           // "toggle-overlay"
  std::string description;  // shown to the user by the desktop
  std::string trigger;      // preferred trigger in the portal's notation ("ALT+space")
};

// What the desktop bound: the shortcut's id and how it describes the keys it chose.
struct BoundShortcut {
  std::string id;
  std::string trigger_description;
};

// A keybinder accelerator ("<Control><Shift>F5") in the portal's trigger notation
// ("CTRL+SHIFT+F5"), or nothing for a modifier the notation lacks.
std::optional<std::string> portal_trigger(std::string_view accelerator);

// Why the portal gave no shortcuts: `offered` is false where the session has no
// portal with the interface at all (no bus, no portal, an old portal).
struct PortalRefusal {
  bool offered = false;
  std::string reason;
};

using ShortcutPressed = std::function<void(const std::string& id)>;
using ShortcutsBound =
    std::function<void(std::expected<std::vector<BoundShortcut>, PortalRefusal> bound)>;

// Asks the portal on the session bus for `shortcuts`, without blocking: everything
// runs on the calling thread's default main context. `bound` is called once, with
// the desktop's answer or the reason there are no portal shortcuts; `pressed` then
// runs on every activation, for the life of the process.
void bind_portal_shortcuts(std::vector<PortalShortcut> shortcuts, ShortcutPressed pressed,
                           ShortcutsBound bound);

}  // namespace corvane

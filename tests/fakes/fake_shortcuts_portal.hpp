// A stand-in for the desktop portal's GlobalShortcuts service on a private session
// bus, as a Wayland desktop offers it: sessions, BindShortcuts (granting every
// shortcut its preferred trigger, as a user who accepts them would), and
// Activated signals sent when the test asks.
#pragma once
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

class FakeShortcutsPortal {
 public:
  struct Shortcut {
    std::string id;
    std::string description;
    std::string trigger;  // the preferred trigger asked for, "" when none
  };

  // Serves on the bus at `bus_address` from the calling thread's default main
  // context; `on_bind` sees each BindShortcuts request.
  FakeShortcutsPortal(const std::string& bus_address,
                      std::function<void(const std::vector<Shortcut>&)> on_bind);
  ~FakeShortcutsPortal();
  FakeShortcutsPortal(const FakeShortcutsPortal&) = delete;
  FakeShortcutsPortal& operator=(const FakeShortcutsPortal&) = delete;

  bool ready() const { return ready_; }
  // Presses shortcut `id` of the last bound session; false before any binding.
  bool activate(const std::string& id);

 private:
  static void on_call(GDBusConnection* connection, const char* sender, const char* path,
                      const char* interface, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, void* self);
  void respond(const char* sender, const std::string& request, GVariant* results);

  std::function<void(const std::vector<Shortcut>&)> on_bind_;
  GDBusConnection* bus_ = nullptr;
  bool ready_ = false;
  std::string client_;   // unique name of the app that bound shortcuts
  std::string session_;  // its session handle
};

}  // namespace corvane::testing

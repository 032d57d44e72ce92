#include "startup.hpp"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ai/stream_call.hpp"
#include "app/dotenv.hpp"
#include "commands/register.hpp"
#include "commands/settings.hpp"
#include "commands/stored_document.hpp"
#include "host/host.hpp"
#include "host/shortcuts.hpp"
#include "host/windows.hpp"
#include "net/endpoints.hpp"
#include "state.hpp"

namespace corvane {
namespace {

constexpr const char* kUsage =
    "Usage: corvane [OPTION]\n"
    "AI Interview Prep Assistant\n\n"
    "  --automation   let WebKitWebDriver drive the app (the main window is created\n"
    "                 by the driver's session)\n"
    "  --version      print the version and exit\n"
    "  --help         print this help and exit\n";

// Runs once after the main window exists and before the first command is served.
void setup(Host& host) {
  load_dotenv();
  // Restoring reads the store file and the keyring, so each runs off the GTK thread;
  // commands that use a slot wait until its restore has ended.
  AppState& state = host.state();
  state.settings.hold();
  state.resume.hold();
  host.runtime().spawn([&host, &state] {
    std::optional<AppSettings> stored = stored_settings(host.store());
    // The hotkeys come from the file alone, so a slow keyring never holds them up.
    HotkeyConfig hotkeys = stored ? stored->hotkeys : HotkeyConfig{};
    host.post_to_main([&host, hotkeys] { register_global_shortcuts(host, hotkeys); });
    state.settings.release(stored ? std::optional(with_secrets(std::move(*stored), host.secrets()))
                                  : std::nullopt);
  });
  host.runtime().spawn([&host, &state] {
    auto resume = kStoredResume.text(host.store());
    state.resume.release(resume ? std::optional(std::optional<std::string>(*resume))
                                : std::nullopt);
  });
}

// A later `corvane` asks the running one to come forward: the main window is
// shown and raised, or opened again if the user closed it while the overlay stayed.
void present_main_window(Host& host) {
  if (GtkWindow* main = host.window(kMainWindow)) {
    gtk_widget_show(GTK_WIDGET(main));
    gtk_window_present(main);
  } else {
    host.create_window(main_window_spec());
  }
}

// Registers the one application object on the session bus. Under automation every
// process is an instance of its own (tests run several at once). Without a session
// bus each process runs on its own too. Returns false when another instance
// already runs: it has been asked to present its main window.
bool become_primary(GtkApplication* application) {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    // The bus answered but the name could not be settled: better a second window
    // than none.
    g_clear_error(&error);
    return true;
  }
  if (!g_application_get_is_remote(G_APPLICATION(application))) return true;
  g_application_activate(G_APPLICATION(application));
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application)))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return false;
}

}  // namespace

int run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version") {
      fmt::print("Corvane {}\n", CORVANE_VERSION);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}", kUsage);
      return 0;
    }
    if (arg == "--automation") {
      automation = true;
      continue;
    }
    fmt::print(stderr, "corvane: unknown option '{}'\n{}", arg, kUsage);
    return 2;
  }

  init_endpoints();
  ai::init_stream_deadline();
  // One name for the desktop everywhere: the Wayland app id and the X11 WM_CLASS
  // both match the desktop entry's basename.
  g_set_prgname(CORVANE_APP_ID);
  if (!gtk_init_check(&argc, &argv)) {
    fmt::print(
        stderr, "Failed to initialise the window shell: cannot open display {}\n",
        g_getenv("DISPLAY") && *g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "(DISPLAY is not set)");
    return 1;
  }
  // After the initialisation, which sets the class to the program name with a
  // capital first letter ("App.corvane.Corvane").
  gdk_set_program_class(CORVANE_APP_ID);
  g_set_application_name("Corvane");
  // Every window carries the installed icon, for the task bars and switchers that
  // read it from the window rather than from the desktop entry.
  gtk_window_set_default_icon_name(CORVANE_APP_ID);

  GtkApplication* application = gtk_application_new(
      CORVANE_APP_ID, automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  if (!become_primary(application)) return 0;

  // One state and one host for the life of the process; never destroyed, so tasks
  // still running at exit never see them go away.
  auto* state = new AppState();
  auto* host = new Host(*state, automation);
  if (auto registered = register_commands(host->switchboard()); !registered) {
    fmt::print(stderr, "corvane: {}\n", registered.error());
    return 1;
  }
  if (g_application_get_is_registered(G_APPLICATION(application)))
    host->set_application(application);
  g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     present_main_window(*static_cast<Host*>(data));
                   }),
                   host);
  host->open_main_window();
  setup(*host);
  gtk_main();
  host->dropped_files().remove_all();
  host->dictation().release_all();
  host->listening().release_all();

  // Every change was persisted when it was made; running tasks are simply dropped.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace corvane

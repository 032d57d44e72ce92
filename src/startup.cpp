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
#include "host/speech_ops.hpp"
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
  if (!gtk_init_check(&argc, &argv)) {
    fmt::print(
        stderr, "Failed to initialise the window shell: cannot open display {}\n",
        g_getenv("DISPLAY") && *g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "(DISPLAY is not set)");
    return 1;
  }
  g_set_prgname(kAppIdentifier);
  g_set_application_name("Corvane");

  // One state and one host for the life of the process; never destroyed, so tasks
  // still running at exit never see them go away.
  auto* state = new AppState();
  auto* host = new Host(*state, automation);
  if (auto registered = register_commands(host->switchboard()); !registered) {
    fmt::print(stderr, "corvane: {}\n", registered.error());
    return 1;
  }
  host->open_main_window();
  setup(*host);
  gtk_main();
  remove_dropped_files();
  release_all_speech();

  // Every change was persisted when it was made; running tasks are simply dropped.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace corvane

// The shortcuts portal fake as a process for the end-to-end tests. It serves on
// the bus named by its argument and prints "ready"; for each BindShortcuts it
// prints one line "bind <id> <trigger>" per shortcut, then "bound"; each line
// "activate <id>" on its standard input presses that shortcut ("activated <id>",
// or "no session"). It ends with its input.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "fakes/fake_shortcuts_portal.hpp"

using corvane::testing::FakeShortcutsPortal;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <bus address>\n", argv[0]);
    return 2;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  FakeShortcutsPortal portal(argv[1], [](const std::vector<FakeShortcutsPortal::Shortcut>& asked) {
    for (const auto& s : asked) std::printf("bind %s %s\n", s.id.c_str(), s.trigger.c_str());
    std::printf("bound\n");
    std::fflush(stdout);
  });
  if (!portal.ready()) {
    std::fprintf(stderr, "cannot serve the portal on %s\n", argv[1]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  struct Context {
    FakeShortcutsPortal* portal;
    GMainLoop* loop;
  } context{&portal, loop};
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
        auto* c = static_cast<Context*>(data);
        gchar* line = nullptr;
        if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) !=
            G_IO_STATUS_NORMAL) {
          g_main_loop_quit(c->loop);
          return G_SOURCE_REMOVE;
        }
        std::string text = g_strstrip(line);
        g_free(line);
        if (text.starts_with("activate ")) {
          std::string id = text.substr(9);
          std::printf(c->portal->activate(id) ? "activated %s\n" : "no session\n", id.c_str());
          std::fflush(stdout);
        }
        return G_SOURCE_CONTINUE;
      },
      &context);
  g_main_loop_run(loop);
  g_io_channel_unref(input);
  g_main_loop_unref(loop);
  return 0;
}

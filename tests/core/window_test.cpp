/*
 * Drives the overlay toggle against a fake window set that logs requests and can be told to fail.
 * The first test calls the toggle function directly, once per table row, each with a fresh fake,
 * and checks the result, the log and the overlay's final state. The second goes through command
 * registration and the switchboard, keeping one app across calls so that each toggle starts from
 * the state the last one left.
 */
#include "commands/window.hpp"

#include <gtest/gtest.h>

#include "core/fake_windows.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;

struct ToggleCase {
  const char* name;
  std::map<std::string, bool> before;
  // Uses the same names as the log, plus "visible" for the visibility query, which never appears
  // in a log.
  std::set<std::string> failing;
  std::vector<std::string> log;  // requests made, in order
  // No value means the overlay must not exist at all, which differs from existing but hidden
  // (false).
  std::optional<bool> overlay_after;
  const char* error;  // nullptr: null result
};

TEST(ToggleOverlay, CreatesThenHidesAndShows) {
  const std::vector<ToggleCase> cases = {
      {"absent: created, visible", {{"main", true}}, {}, {"create"}, true, nullptr},
      {"creation fails",
       {{"main", true}},
       {"create"},
       {"create"},
       std::nullopt,
       "cannot create overlay"},
      {"visible: hidden", {{"overlay", true}}, {}, {"hide:overlay"}, false, nullptr},
      {"hidden: shown then focused",
       {{"overlay", false}},
       {},
       {"show:overlay", "focus:overlay"},
       true,
       nullptr},
      {"visibility query fails",
       {{"overlay", true}},
       {"visible"},
       {},
       true,
       "cannot query overlay"},
      {"hide fails",
       {{"overlay", true}},
       {"hide:overlay"},
       {"hide:overlay"},
       true,
       "cannot hide:overlay"},
      {"show fails: no focus",
       {{"overlay", false}},
       {"show:overlay"},
       {"show:overlay"},
       false,
       "cannot show:overlay"},
      {"focus fails",
       {{"overlay", false}},
       {"focus:overlay"},
       {"show:overlay", "focus:overlay"},
       true,
       "cannot focus:overlay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows w;
    w.visible = c.before;
    w.failing = c.failing;
    CommandResult r = toggle_overlay_now(w);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, json(nullptr));
    }
    EXPECT_EQ(w.log, c.log);
    // A failed step is not rolled back: when focus fails, the overlay is still expected to be
    // visible.
    if (c.overlay_after) {
      ASSERT_TRUE(w.exists("overlay"));
      EXPECT_EQ(w.visible.at("overlay"), *c.overlay_after);
    } else {
      EXPECT_FALSE(w.exists("overlay"));
    }
    // The main window is never touched by a toggle.
    EXPECT_EQ(w.visible.contains("main"), c.before.contains("main"));
  }
}

TEST(ToggleOverlay, CommandCyclesThroughTheThreeStates) {
  TempDir dir;
  AppState state;
  WindowedApp app(dir.path() / "settings.json");
  app.fake_windows.visible = {{"main", true}};
  Runtime runtime;
  Switchboard board(state, app, runtime);
  ASSERT_TRUE(register_commands(board));
  for (bool expected : {true, false, true, false}) {
    auto r = board.call("toggle_overlay", json::object());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(app.fake_windows.visible.at("overlay"), expected);
  }
  // Four calls give five entries, because the third call both shows and focuses.
  EXPECT_EQ(app.fake_windows.log,
            (std::vector<std::string>{"create", "hide:overlay", "show:overlay", "focus:overlay",
                                      "hide:overlay"}));
}

}  // namespace
}  // namespace corvane::testing

// The hotkey texts of the settings as keybinder accelerators: what registers, and
// what falls back to the default.
#include "host/shortcuts.hpp"

#include <gtest/gtest.h>

#include "host/portal_shortcuts.hpp"

using namespace corvane;

TEST(HotkeyText, BecomesAnAccelerator) {
  const std::pair<const char*, const char*> cases[] = {
      {"Alt+Space", "<Alt>space"},
      {"Alt+S", "<Alt>s"},
      {"Alt+M", "<Alt>m"},
      {"alt+m", "<Alt>m"},
      {"Ctrl+Shift+F5", "<Control><Shift>F5"},
      {"Super+Return", "<Super>Return"},
  };
  for (const auto& [text, accelerator] : cases)
    EXPECT_EQ(accelerator_of(text), accelerator) << text;
  // The defaults are valid combinations themselves.
  const HotkeyConfig defaults;
  for (const std::string& text : {defaults.toggleOverlay, defaults.captureScreen,
                                  defaults.toggleMic, defaults.toggleListening})
    EXPECT_TRUE(accelerator_of(text)) << text;
}

TEST(HotkeyText, AnythingElseIsNoCombination) {
  for (const char* text :
       {"", "Space", "S", "Alt+", "+S", "Alt+NoSuchKey", "Hyper+S", "Alt+Alt+S", "S+Alt", "Alt S"})
    EXPECT_FALSE(accelerator_of(text)) << text;
}

// The desktop portal names modifiers its own way and keeps the keysym names.
TEST(HotkeyText, BecomesAPortalTrigger) {
  const std::pair<const char*, const char*> cases[] = {
      {"Alt+Space", "ALT+space"},
      {"Alt+S", "ALT+s"},
      {"Ctrl+Shift+F5", "CTRL+SHIFT+F5"},
      {"Super+Return", "LOGO+Return"},
  };
  for (const auto& [text, trigger] : cases) {
    auto accelerator = accelerator_of(text);
    ASSERT_TRUE(accelerator) << text;
    EXPECT_EQ(portal_trigger(*accelerator), trigger) << text;
  }
  for (const char* accelerator : {"", "space", "<Hyper>s", "<Alt>", "<Alt"})
    EXPECT_FALSE(portal_trigger(accelerator)) << accelerator;
}

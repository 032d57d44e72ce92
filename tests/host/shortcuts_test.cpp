// The hotkey texts of the settings as keybinder accelerators: what registers, and
// what falls back to the default.
#include "host/shortcuts.hpp"

#include <gtest/gtest.h>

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
  for (const std::string& text :
       {defaults.toggleOverlay, defaults.captureScreen, defaults.toggleMic})
    EXPECT_TRUE(accelerator_of(text)) << text;
}

TEST(HotkeyText, AnythingElseIsNoCombination) {
  for (const char* text :
       {"", "Space", "S", "Alt+", "+S", "Alt+NoSuchKey", "Hyper+S", "Alt+Alt+S", "S+Alt", "Alt S"})
    EXPECT_FALSE(accelerator_of(text)) << text;
}

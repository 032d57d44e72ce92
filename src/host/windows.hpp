// The windows as commands see them (look-ups, the overlay, visibility and focus),
// the two window descriptions, and what a page may do with its own window (size,
// move, whether the platform keeps it out of screen captures).
#pragma once
#include <nlohmann/json.hpp>

#include "app/app.hpp"

namespace corvane {

class Host;
struct Call;
struct WindowSpec;

// The main window: the full page, decorated, 900 x 700, at least 600 x 500.
WindowSpec main_window_spec();
// The overlay: compact page, frameless, above the other windows, out of the task
// bar and pager, transparent where a compositor can blend it.
WindowSpec overlay_window_spec();

// What the platform does for a window that asked to stay out of screen captures
// and screen sharing: {"active": bool, "reason": text}.
nlohmann::json content_protection_status();

// The page operations on the calling page's own window. {width, height}: its inner
// size in logical pixels ("Invalid window size" outside 1..32767).
void set_size(const Call& call);
// Starts moving it with the pointer (a press in a drag region).
void start_drag(const Call& call);
// A global hotkey acts in one window: "overlay" while it is shown, else "main".
void hotkey_target(const Call& call);

class GtkWindows final : public Windows {
 public:
  explicit GtkWindows(Host& host) : host_(host) {}
  bool exists(const std::string& label) override;
  std::expected<void, std::string> create_overlay() override;
  std::expected<bool, std::string> is_visible(const std::string& label) override;
  std::expected<void, std::string> hide(const std::string& label) override;
  std::expected<void, std::string> show(const std::string& label) override;
  std::expected<void, std::string> focus(const std::string& label) override;

 private:
  Host& host_;
};

}  // namespace corvane

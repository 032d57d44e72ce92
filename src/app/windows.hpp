// The application's windows as commands see them: look-ups by label, the overlay's
// creation, and the visibility requests. Every call runs on the GTK thread (reach
// it with App::run_on_main); a failure is the host's own description.
#pragma once
#include <expected>
#include <string>

namespace corvane {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kOverlayWindow = "overlay";

class Windows {
 public:
  virtual ~Windows() = default;
  virtual bool exists(const std::string& label) = 0;
  // Creates the "overlay" window, shown and focused.
  virtual std::expected<void, std::string> create_overlay() = 0;
  virtual std::expected<bool, std::string> is_visible(const std::string& label) = 0;
  virtual std::expected<void, std::string> hide(const std::string& label) = 0;
  virtual std::expected<void, std::string> show(const std::string& label) = 0;
  virtual std::expected<void, std::string> focus(const std::string& label) = 0;
};

}  // namespace corvane

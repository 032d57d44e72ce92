// The screen-capture facility: the monitors of the screen and one RGBA picture of
// a monitor, from the X server (RandR, MIT-SHM) or the desktop portal.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "documents/image.hpp"

namespace corvane {

// A monitor as the screen-capture facility lists it, in its coordinates.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // Failures are the facility's own description.
  virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
  virtual std::expected<RgbaImage, std::string> capture(const Monitor& monitor) = 0;
};

// The X server named by `display` (DISPLAY when null), through RandR monitors and
// MIT-SHM where the server offers it.
std::unique_ptr<ScreenSource> open_x11_screen(const char* display = nullptr);
// The desktop portal's Screenshot service on the session bus: one picture of the
// whole desktop, listed as a single monitor. `why_not_x11` says why X11 was not used.
std::unique_ptr<ScreenSource> open_portal_screen(std::string why_not_x11);
// X11 where it shows the real screen; the portal in a Wayland session or without
// an X display.
std::unique_ptr<ScreenSource> open_screen_source();

}  // namespace corvane

// capture_screen: both windows hidden, five frames of one monitor half a second
// apart, joined into one tall image (stitch_vertically), PNG, then Base64 text.
// The pieces are separate so tests and benchmarks can drive each one.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/switchboard.hpp"
#include "shell/app.hpp"

namespace corvane {

// Memory for whole screens: a 1920 x 4536 picture is 35 MB, and faulting that in
// 4 KiB pages costs more than encoding it on some kernels, so large blocks ask for
// transparent huge pages. Small ones come from the ordinary heap.
template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_pixels(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_pixels(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }

  static void* allocate_pixels(std::size_t bytes);
  static void free_pixels(void* p, std::size_t bytes);
};

// 8 bits per channel, rows of width * 4 bytes in R, G, B, A order.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> pixels;

  static RgbaImage zeroed(std::uint32_t width, std::uint32_t height);
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

inline constexpr int kCaptureFrames = 5;

// Rows cut from the top of every frame after the first: floor(height * 0.2).
std::uint32_t stitch_overlap(std::uint32_t height);

// The first frame whole, then each later frame without its overlap, top to bottom;
// uncovered pixels stay transparent black. "No images to stitch" for no frames,
// "Stitch failed: {}" when a later frame is wider than the first.
std::expected<RgbaImage, std::string> stitch_vertically(const std::vector<RgbaImage>& frames);

// zlib level 1 without row filters: screenshots are mostly flat colour, and this
// is several times faster than the defaults at a modestly larger size.
struct PngOptions {
  int level = 1;
  int filters = 0x08;  // PNG_FILTER_NONE
  int strategy = -1;   // zlib's default
};
// PNG bytes, or libpng's own description of what went wrong.
std::expected<std::string, std::string> encode_png(const RgbaImage& image,
                                                   const PngOptions& options = {});

// Standard alphabet with "=" padding.
std::string encode_base64(std::string_view bytes);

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

// Steps after the windows are hidden and the screen redrew: list the monitors,
// capture the chosen one five times `between` apart, stitch, PNG, Base64. The
// error is the user-facing text.
std::expected<std::string, std::string> capture_monitor(ScreenSource& source,
                                                        std::uint64_t monitor_index,
                                                        std::chrono::milliseconds between);

// Hides "main" and "overlay" where they exist; failures are ignored.
void hide_app_windows(App& app);
// Shows "main" with the keyboard focus and shows "overlay", where they exist.
void show_app_windows(App& app);

struct CaptureTiming {
  std::chrono::milliseconds settle{400};   // for the screen to redraw without our windows
  std::chrono::milliseconds between{500};  // between two frames
};
using ScreenSourceFactory = std::function<std::unique_ptr<ScreenSource>()>;

// The capture_screen body over a given facility (tests pass their own).
CommandBody capture_screen_body(ScreenSourceFactory open_source, CaptureTiming timing = {});

void bind_capture_commands(Switchboard& sb);

}  // namespace corvane

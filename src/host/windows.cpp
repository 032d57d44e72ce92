/*
 * Describes the two windows and carries out the operations on them. The GtkWindows methods look a
 * window up by label in the host on each call, so they hold no window pointers that could go
 * stale, and report a missing one as an error text. The page operations instead find their window
 * from the calling view and answer through the call.
 */
#include "host/windows.hpp"

#include <fmt/core.h>
#include <gdk/gdkx.h>

#include "host/host.hpp"
#include "host/operations.hpp"

namespace corvane {

WindowSpec main_window_spec() {
  WindowSpec s;
  s.label = kMainWindow;
  s.title = "Corvane - AI Interview Prep";
  s.page = "index.html";
  s.width = 900;
  s.height = 700;
  s.min_width = 600;
  s.min_height = 500;
  return s;
}

WindowSpec overlay_window_spec() {
  WindowSpec s;
  s.label = kOverlayWindow;
  s.title = "Corvane Overlay";
  s.page = "index.html?overlay=true";
  s.width = 420;
  s.height = 54;
  s.decorated = false;
  s.resizable = true;
  // Without a compositing manager an alpha-0 background shows as black, so the
  // window stays opaque there.
  GdkScreen* screen = gdk_screen_get_default();
  // Decided when the description is built; no default screen counts as no compositing.
  s.transparent = screen && gdk_screen_is_composited(screen);
  s.keep_above = true;
  s.skip_taskbar = true;
  return s;
}

nlohmann::json content_protection_status() {
  GdkDisplay* display = gdk_display_get_default();
  // Whatever is not an X11 display, a missing one included, is reported as "wayland".
  bool x11 = display && GDK_IS_X11_DISPLAY(display);
  // GTK 3 has no request for it on either display server, and X11 has no such
  // notion at all: every client may read every pixel of the screen.
  return {{"active", false},
          {"platform", x11 ? "x11" : "wayland"},
          {"reason",
           x11 ? "X11 offers no way to keep a window out of screen captures or screen sharing."
               : "This desktop offers the app no way to keep a window out of screen captures "
                 "or screen sharing."}};
}

namespace {

std::string missing(const std::string& label) { return fmt::format("Window {} not found", label); }

}  // namespace

bool GtkWindows::exists(const std::string& label) { return host_.window(label) != nullptr; }

// An overlay that already exists counts as success, so repeated calls do not create a second one.
std::expected<void, std::string> GtkWindows::create_overlay() {
  if (host_.window(kOverlayWindow)) return {};
  if (!host_.create_window(overlay_window_spec()))
    return std::unexpected("Failed to create the overlay window");
  return {};
}

// A missing window is an error, not false, so callers can tell it from a hidden one.
std::expected<bool, std::string> GtkWindows::is_visible(const std::string& label) {
  GtkWindow* w = host_.window(label);
  if (!w) return std::unexpected(missing(label));
  return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
}

std::expected<void, std::string> GtkWindows::hide(const std::string& label) {
  GtkWindow* w = host_.window(label);
  if (!w) return std::unexpected(missing(label));
  gtk_widget_hide(GTK_WIDGET(w));
  return {};
}

std::expected<void, std::string> GtkWindows::show(const std::string& label) {
  GtkWindow* w = host_.window(label);
  if (!w) return std::unexpected(missing(label));
  gtk_widget_show(GTK_WIDGET(w));
  return {};
}

std::expected<void, std::string> GtkWindows::focus(const std::string& label) {
  GtkWindow* w = host_.window(label);
  if (!w) return std::unexpected(missing(label));
  // Presenting a hidden GTK window would also show it, so focus refuses instead of changing
  // visibility.
  if (!gtk_widget_get_visible(GTK_WIDGET(w)))
    return std::unexpected(fmt::format("Window {} is hidden", label));
  gtk_window_present(w);
  return {};
}

namespace {

// The cast relies on the view already sitting inside a window; without one, the topmost widget
// would be the view itself.
GtkWindow* window_of(WebKitWebView* view) {
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

}  // namespace

void set_size(const Call& call) {
  // Read as 64-bit so that the range check sees the real number: 4294967716 cut to 32 bits would
  // pass as 420, but here it is refused. A missing key throws.
  auto w = call.args.at("width").get<std::int64_t>(),
       h = call.args.at("height").get<std::int64_t>();
  // GTK takes its sizes as int; X11 and Wayland go no further than 16 bits.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return call.answer.fail("Invalid window size");
  gtk_window_resize(window_of(call.view), static_cast<int>(w), static_cast<int>(h));
  call.answer(nlohmann::json(nullptr));
}

void start_drag(const Call& call) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  // The call brings no pointer event, so the position is asked from the device, in root
  // coordinates as the move needs. Without a pointer it stays 0, 0.
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_of(call.view), 1, x, y, GDK_CURRENT_TIME);
  call.answer(nlohmann::json(nullptr));
}

void hotkey_target(const Call& call) {
  // The first test below covers an overlay that does not exist, the second one that is hidden;
  // both choose the main window.
  auto overlay = call.host.windows().is_visible(kOverlayWindow);
  call.answer(nlohmann::json(overlay && *overlay ? kOverlayWindow : kMainWindow));
}

}  // namespace corvane

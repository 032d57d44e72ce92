/*
 * Describes the overlay window and carries out requests on windows addressed by label. The methods
 * look the label up in the shell on each call and keep no widget pointer of their own; where a
 * window is needed and none is found, the caller gets an error text. The overlay's spec is built
 * at the moment of creation, because it depends on the screen the app finds then.
 */
#include "shell/gtk/windows.hpp"

#include <fmt/core.h>
#include <gdk/gdkx.h>

#include "shell/gtk/shell.hpp"

namespace corvane {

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
  // Read once: a compositor that starts or stops later does not change the spec. No default screen
  // counts as not composited.
  s.transparent = screen && gdk_screen_is_composited(screen);
  s.keep_above = true;
  s.skip_taskbar = true;
  return s;
}

nlohmann::json content_protection_status() {
  GdkDisplay* display = gdk_display_get_default();
  // Having no display at all also ends up in the non-X11 branch below.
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

bool GtkWindows::exists(const std::string& label) { return shell_.window(label) != nullptr; }

std::expected<void, std::string> GtkWindows::create_overlay() {
  // An overlay that already exists counts as success, so a repeated call leaves it as it is.
  if (shell_.window(kOverlayWindow)) return {};
  if (!shell_.create_window(overlay_window_spec()))
    return std::unexpected("Failed to create the overlay window");
  return {};
}

std::expected<bool, std::string> GtkWindows::is_visible(const std::string& label) {
  GtkWindow* w = shell_.window(label);
  if (!w) return std::unexpected(missing(label));
  return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
}

std::expected<void, std::string> GtkWindows::hide(const std::string& label) {
  GtkWindow* w = shell_.window(label);
  if (!w) return std::unexpected(missing(label));
  gtk_widget_hide(GTK_WIDGET(w));
  return {};
}

std::expected<void, std::string> GtkWindows::show(const std::string& label) {
  GtkWindow* w = shell_.window(label);
  if (!w) return std::unexpected(missing(label));
  gtk_widget_show(GTK_WIDGET(w));
  return {};
}

std::expected<void, std::string> GtkWindows::focus(const std::string& label) {
  GtkWindow* w = shell_.window(label);
  if (!w) return std::unexpected(missing(label));
  // gtk_window_present would also map a hidden window, so focusing must not get that far; call
  // show() first.
  if (!gtk_widget_get_visible(GTK_WIDGET(w)))
    return std::unexpected(fmt::format("Window {} is hidden", label));
  gtk_window_present(w);
  return {};
}

}  // namespace corvane

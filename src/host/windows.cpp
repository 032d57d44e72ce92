#include "host/windows.hpp"

#include <fmt/core.h>
#include <gdk/gdkx.h>

#include "host/bridge.hpp"
#include "host/host.hpp"
#include "host/shell_ops.hpp"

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
  s.transparent = screen && gdk_screen_is_composited(screen);
  s.keep_above = true;
  s.skip_taskbar = true;
  return s;
}

nlohmann::json content_protection_status() {
  GdkDisplay* display = gdk_display_get_default();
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
  if (!gtk_widget_get_visible(GTK_WIDGET(w)))
    return std::unexpected(fmt::format("Window {} is hidden", label));
  gtk_window_present(w);
  return {};
}

namespace {

GtkWindow* window_of(WebKitWebView* view) {
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

}  // namespace

void set_size(Host&, WebKitWebView* view, const nlohmann::json& args,
              std::shared_ptr<PageReply> reply) {
  int w = args.value("width", 0), h = args.value("height", 0);
  if (w <= 0 || h <= 0) return reply->fail("Invalid window size");
  gtk_window_resize(window_of(view), w, h);
  reply->send(nlohmann::json(nullptr));
}

void start_drag(Host&, WebKitWebView* view, const nlohmann::json&,
                std::shared_ptr<PageReply> reply) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_of(view), 1, x, y, GDK_CURRENT_TIME);
  reply->send(nlohmann::json(nullptr));
}

void content_protection(Host&, WebKitWebView*, const nlohmann::json&,
                        std::shared_ptr<PageReply> reply) {
  reply->send(content_protection_status());
}

void hotkey_target(Host& host, WebKitWebView*, const nlohmann::json&,
                   std::shared_ptr<PageReply> reply) {
  auto overlay = host.windows().is_visible(kOverlayWindow);
  reply->send(nlohmann::json(overlay && *overlay ? kOverlayWindow : kMainWindow));
}

}  // namespace corvane

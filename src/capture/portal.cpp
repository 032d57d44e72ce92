// The desktop portal's Screenshot service (org.freedesktop.portal.Screenshot on the
// session bus): the one way to read the screen of a Wayland session. It gives one
// picture of the whole desktop per request, saved to a file that we read and
// remove again, so the capture leaves nothing on disk.
#include <fmt/core.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "capture/screen.hpp"

namespace corvane {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
// The portal may first ask the user whether the app may take screenshots.
constexpr int kResponseTimeoutSeconds = 60;

// Takes ownership: the text is copied out and `error` is freed, so the caller must not touch the
// pointer afterwards. A null error, or one without a message, reads as "unknown error".
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// What the signal callback leaves for the waiting `capture`. `code` and `uri` mean something only
// once `done` is true. It lives on the stack of `capture`, so the subscription that points to it
// must end first.
struct Pending {
  bool done = false;
  guint32 code = 2;
  std::string uri;
};

// Called from inside the context iteration in `capture`. A body of another type returns before
// `done` is set, so the wait simply goes on.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &pending->code, &results);
  const gchar* uri = nullptr;
  // "&s" borrows the string from `results`, so it is copied before the unref below. Without a
  // "uri" entry the field stays empty, which `capture` reports as a failure even when the code is
  // 0.
  if (g_variant_lookup(results, "uri", "&s", &uri) && uri) pending->uri = uri;
  g_variant_unref(results);
  pending->done = true;
}

std::expected<RgbaImage, std::string> read_picture(const std::string& uri) {
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path)
    return std::unexpected(fmt::format("the desktop portal gave an unusable address {}", uri));
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path, &error);
  if (!loaded) {
    g_free(path);
    return std::unexpected(
        fmt::format("cannot read the desktop portal's screenshot: {}", take_message(error)));
  }
  // The file is ours: the portal wrote it for this request.
  g_unlink(path);
  g_free(path);
  // Makes a new pixbuf with four bytes per pixel whether or not the file had an alpha channel;
  // from here on only this one is needed.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (!rgba) return std::unexpected("out of memory for the screenshot");
  RgbaImage out = RgbaImage::zeroed(static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba)),
                                    static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba)));
  const guchar* src = gdk_pixbuf_read_pixels(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  // Copied row by row because a pixbuf may pad its rows: the source advances by `stride`, the
  // destination by exactly width * 4 bytes.
  for (std::uint32_t y = 0; y < out.height; ++y)
    std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * out.width * 4,
                src + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(out.width) * 4);
  g_object_unref(rgba);
  // Bytes 3, 7, 11 and so on are the alpha values; the picture ends up fully opaque whatever the
  // file said.
  for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  return out;
}

// A source with one nominal monitor. `monitors` opens the bus connection and `capture` reuses it,
// so `monitors` has to succeed first. The instance owns one reference to the connection, which is
// why it cannot be copied.
class PortalScreen final : public ScreenSource {
 public:
  explicit PortalScreen(std::string why_not_x11) : why_not_x11_(std::move(why_not_x11)) {}
  ~PortalScreen() override {
    if (bus_) g_object_unref(bus_);
  }
  PortalScreen(const PortalScreen&) = delete;
  PortalScreen& operator=(const PortalScreen&) = delete;

  std::expected<std::vector<Monitor>, std::string> monitors() override {
    GError* error = nullptr;
    if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return std::unexpected(unreachable(take_message(error)));
    // A probe: the version is thrown away, since getting any reply within five seconds shows that
    // the Screenshot interface is there. Failing here lets the caller report the problem before a
    // capture is tried.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kScreenshotInterface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return std::unexpected(unreachable(take_message(error)));
    g_variant_unref(reply);
    // The portal composes every monitor into one picture.
    return std::vector<Monitor>{Monitor{}};
  }

  // Turns the portal's two-step exchange into one blocking call: the method call returns only a
  // request handle, and the picture's address follows in a Response signal. The monitor is
  // ignored, as the picture covers the whole desktop.
  std::expected<RgbaImage, std::string> capture(const Monitor&) override {
    if (!bus_) return std::unexpected("the desktop portal is not connected");
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep tokens distinct between requests, so each one gets its
    // own object path.
    std::string token = fmt::format("corvane{}_{}", getpid(), counter++);
    // The portal derives the request path from the caller's bus name and the token, so it can be
    // worked out in advance: ":1.42" becomes "1_42", and process 900's first request is
    // ".../request/1_42/corvane900_0".
    std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;  // without the ':'
    for (char& c : sender)
      if (c == '.') c = '_';
    std::string request =
        fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender, token);

    // Signals reach the context that is current when subscribing; this thread's own
    // keeps the wait off the GTK loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Pending pending;
    // Subscribed before asking, so a quick answer is not missed.
    guint subscription = subscribe(request, pending);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kPortalName, kPortalPath, kScreenshotInterface, "Screenshot",
        g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr, &error);
    // Errors are kept here instead of returned at once, so that every outcome passes through the
    // clean-up below the branches.
    std::string failure;
    if (!reply) {
      failure = fmt::format("the desktop portal refused the screenshot: {}", take_message(error));
    } else {
      const gchar* handle = nullptr;
      g_variant_get(reply, "(&o)", &handle);
      // Portals older than the handle_token convention answer on a path of their own.
      if (handle && request != handle && !pending.done) {
        g_dbus_connection_signal_unsubscribe(bus_, subscription);
        subscription = subscribe(handle, pending);
      }
      g_variant_unref(reply);
      gint64 deadline = g_get_monotonic_time() + gint64{kResponseTimeoutSeconds} * G_USEC_PER_SEC;
      GSource* timer = g_timeout_source_new_seconds(kResponseTimeoutSeconds);
      g_source_set_callback(
          timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer, context);
      // `on_response` runs inside this iteration, on this same thread, so `pending` needs no lock.
      while (!pending.done && g_get_monotonic_time() < deadline)
        g_main_context_iteration(context, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
      if (!pending.done)
        failure = fmt::format("the desktop portal did not answer within {} seconds",
                              kResponseTimeoutSeconds);
    }
    // Must happen before `pending` goes out of scope, because the subscription holds a raw pointer
    // to it.
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    // Checked before the code: `pending.code` still holds its initial 2 when no answer came, and
    // would hide the more exact message.
    if (!failure.empty()) return std::unexpected(failure);
    if (pending.code == 1) return std::unexpected("the screenshot was not allowed");
    if (pending.code != 0 || pending.uri.empty())
      return std::unexpected("the desktop portal could not take the screenshot");
    return read_picture(pending.uri);
  }

 private:
  // `path` selects the one request to listen to. The signal is delivered to the calling thread's
  // default context, so call this only after `capture` has pushed its own.
  guint subscribe(const std::string& path, Pending& pending) {
    return g_dbus_connection_signal_subscribe(
        bus_, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &pending, nullptr);
  }

  std::string unreachable(const std::string& why) const {
    return fmt::format("{}, and the desktop portal's screenshot service did not answer: {}",
                       why_not_x11_, why);
  }

  // Put in front of the portal's own error, so that the user sees why both ways failed.
  std::string why_not_x11_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<ScreenSource> open_portal_screen(std::string why_not_x11) {
  return std::make_unique<PortalScreen>(std::move(why_not_x11));
}

}  // namespace corvane

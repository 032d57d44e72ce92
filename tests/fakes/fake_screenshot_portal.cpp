/*
 * Serves a screenshot portal on a given message bus from a thread with its own GLib main loop.
 * Construction waits until the setup attempt is over, whether or not it worked. Each Screenshot
 * call is answered at once with a request handle; then a two-colour PNG is written if the
 * configured response is 0, the request is recorded, and the outcome follows as a Response signal
 * on that handle. The mutex guards the request list, which tests read from another thread.
 */
#include "fakes/fake_screenshot_portal.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <future>

namespace corvane::testing {
namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

GVariant* get_version(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GError**, gpointer) {
  return g_variant_new_uint32(2);
}

}  // namespace

FakeScreenshotPortal::FakeScreenshotPortal(const std::string& bus_address,
                                           std::filesystem::path folder)
    : folder_(std::move(folder)) {
  std::promise<void> started;
  auto done = started.get_future();
  thread_ = std::thread([this, bus_address, &started] {
    context_ = g_main_context_new();
    // GDBus delivers method calls to the context that is the thread default at registration, so
    // this must precede serve() for loop_ to dispatch them.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    serve(bus_address);
    started.set_value();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  done.wait();
}

FakeScreenshotPortal::~FakeScreenshotPortal() {
  // The quit is queued on the loop's context because a direct one arriving before g_main_loop_run
  // starts would be lost, and the join would then never end.
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  // Null when the connection could not be opened. By now the loop thread has ended, so no call is
  // still using it.
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::vector<FakeScreenshotPortal::Request> FakeScreenshotPortal::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeScreenshotPortal::serve(std::string address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    return;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      &FakeScreenshotPortal::on_call, get_version, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the object in place.
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                    &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owned) {
    g_variant_unref(owned);
    ready_ = true;
  }
  bus_ = bus;
}

void FakeScreenshotPortal::on_call(GDBusConnection* connection, const char* sender, const char*,
                                   const char*, const char* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, void* data) {
  auto* self = static_cast<FakeScreenshotPortal*>(data);
  if (std::string(method) != "Screenshot") {
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  const char* parent = nullptr;
  GVariant* options = nullptr;
  // "&s" borrows the string from parameters, while "@a{sv}" returns a new reference that is
  // released below. The token points into options, so it is copied before that release.
  g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
  Request request;
  const char* token = nullptr;
  if (g_variant_lookup(options, "handle_token", "&s", &token)) request.handle_token = token;
  gboolean interactive = TRUE;
  if (g_variant_lookup(options, "interactive", "b", &interactive))
    request.interactive = interactive;
  g_variant_unref(options);

  // Builds the handle path from the caller's unique name without its colon and with dots replaced:
  // sender ":1.42" and token "t1" give a path ending in "request/1_42/t1".
  std::string who = sender + 1;
  for (char& c : who)
    if (c == '.') c = '_';
  std::string handle =
      "/org/freedesktop/portal/desktop/request/" + who + "/" + request.handle_token;
  // The reply goes out before the signal on the same connection, so the client learns its handle
  // before the Response arrives.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));

  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  unsigned code = self->response;
  // Any other code sends a Response with empty results: no picture is written and the recorded
  // request gets no file.
  if (code == 0) {
    std::size_t n;
    {
      std::lock_guard lock(self->mutex_);
      // Numbers files by requests recorded so far, including unsuccessful ones: if the first
      // request is refused, the second writes Screenshot-1.png. Calls run one at a time on the
      // loop thread, so the number stays unique until the push below.
      n = self->requests_.size();
    }
    request.file = (self->folder_ / ("Screenshot-" + std::to_string(n) + ".png")).string();
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
    guchar* px = gdk_pixbuf_get_pixels(picture);
    int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Rows may be padded, so the row offset uses the stride rather than three bytes times the
        // width.
        guchar* p = px + y * stride + x * 3;
        // Left half red, right half blue, so a mirrored or badly cropped picture can be told from
        // a correct one.
        bool left = x < kWidth / 2;
        p[0] = left ? 255 : 0;
        p[1] = 0;
        p[2] = left ? 0 : 255;
      }
    gdk_pixbuf_save(picture, request.file.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    gchar* uri = g_filename_to_uri(request.file.c_str(), nullptr, nullptr);
    g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri));
    g_free(uri);
  }
  {
    // Recorded before the signal, so a test that has received the Response finds its request in
    // requests().
    std::lock_guard lock(self->mutex_);
    self->requests_.push_back(request);
  }
  // Addressed to the caller alone. Building the variant consumes the results builder, so it needs
  // no separate clearing.
  g_dbus_connection_emit_signal(connection, sender, handle.c_str(),
                                "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", code, &results), nullptr);
}

}  // namespace corvane::testing

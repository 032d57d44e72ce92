/*
 * Answers portal calls over GDBus and plays the user's key presses. The constructor connects,
 * registers the object and then asks for the portal's bus name; on_call handles the two methods.
 * Both reply with a request path first and send the outcome as a Response signal on that path
 * through respond. BindShortcuts also stores the caller and its session, which activate needs to
 * address its signal, so a binding has to come before an activation.
 */
#include "fakes/fake_shortcuts_portal.hpp"

namespace corvane::testing {
namespace {

// GDBus checks incoming arguments against these signatures before it calls on_call, so the format
// strings used there must match this XML.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

GVariant* get_version(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GError**, gpointer) {
  return g_variant_new_uint32(2);
}

// The portal's object path element for a caller: its unique name without ':' and
// with '_' for '.'.
std::string path_element(const char* sender) {
  std::string who = sender + 1;
  for (char& c : who)
    if (c == '.') c = '_';
  return who;
}

// A missing key and a value that is not a string both give "". The result is a copy, so callers
// may unref the options afterwards.
std::string option(GVariant* options, const char* key) {
  const char* value = nullptr;
  return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

}  // namespace

FakeShortcutsPortal::FakeShortcutsPortal(const std::string& bus_address,
                                         std::function<void(const std::vector<Shortcut>&)> on_bind)
    : on_bind_(std::move(on_bind)) {
  GError* error = nullptr;
  bus_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // On failure bus_ stays null and ready_ false; activate does not reach the null pointer because
  // session_ is still empty.
  if (!bus_) {
    g_error_free(error);
    return;
  }
  g_dbus_connection_set_exit_on_close(bus_, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      &FakeShortcutsPortal::on_call, get_version, nullptr, {}};
  // Registered before the name is requested, so a client that finds the name owned also finds the
  // object. Calls arrive through the main context that is the thread default here, which must be
  // iterated for them to be answered.
  g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                    &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // Flag 4 means do not queue: if another connection keeps the name, the call says so at once and
  // ready_ stays false.
  GVariant* owned = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owned) {
    guint32 code = 0;
    g_variant_get(owned, "(u)", &code);
    ready_ = code == 1;  // primary owner
    g_variant_unref(owned);
  }
}

FakeShortcutsPortal::~FakeShortcutsPortal() {
  if (!bus_) return;
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

bool FakeShortcutsPortal::activate(const std::string& id) {
  if (session_.empty()) return false;
  // Addressed to client_ rather than broadcast. The id is sent as given, without a check that it
  // was bound, and the timestamp goes from microseconds to milliseconds: 5250000 becomes 5250.
  g_dbus_connection_emit_signal(
      bus_, client_.c_str(), "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.GlobalShortcuts", "Activated",
      g_variant_new("(ost@a{sv})", session_.c_str(), id.c_str(),
                    static_cast<guint64>(g_get_monotonic_time() / 1000),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      nullptr);
  // Emitting just queues the message; the flush waits until it has been written out.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  return true;
}

// Code 0 reports success. The "@" in the format takes over the floating results, so callers must
// not unref them.
void FakeShortcutsPortal::respond(const char* sender, const std::string& request,
                                  GVariant* results) {
  g_dbus_connection_emit_signal(bus_, sender, request.c_str(), "org.freedesktop.portal.Request",
                                "Response", g_variant_new("(u@a{sv})", 0u, results), nullptr);
}

void FakeShortcutsPortal::on_call(GDBusConnection*, const char* sender, const char*, const char*,
                                  const char* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, void* data) {
  auto* self = static_cast<FakeShortcutsPortal*>(data);
  const std::string name = method;
  const std::string base = "/org/freedesktop/portal/desktop";
  if (name == "CreateSession") {
    GVariant* options = nullptr;
    g_variant_get(parameters, "(@a{sv})", &options);
    // Sender ":1.42" with token "t1" gives "/org/freedesktop/portal/desktop/request/1_42/t1", a
    // path the client can work out and subscribe to before it calls.
    std::string request =
        base + "/request/" + path_element(sender) + "/" + option(options, "handle_token");
    std::string session =
        base + "/session/" + path_element(sender) + "/" + option(options, "session_handle_token");
    g_variant_unref(options);
    // The reply goes out before Response on the same connection, so the client receives them in
    // that order.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "session_handle",
                          g_variant_new_string(session.c_str()));
    self->respond(sender, request, g_variant_builder_end(&results));
    return;
  }
  if (name == "BindShortcuts") {
    const char* session = nullptr;
    GVariantIter* shortcuts = nullptr;
    const char* parent = nullptr;
    GVariant* options = nullptr;
    // The "&" results borrow from parameters, while the iterator and options are owned here and
    // released below.
    g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
    std::string request =
        base + "/request/" + path_element(sender) + "/" + option(options, "handle_token");
    g_variant_unref(options);
    std::vector<Shortcut> asked;
    GVariantBuilder granted;
    g_variant_builder_init(&granted, G_VARIANT_TYPE("a(sa{sv})"));
    const char* id = nullptr;
    GVariant* info = nullptr;
    // The loop call unrefs the previous info itself, so the body must not, and leaving the loop
    // early would leak it.
    while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &info)) {
      Shortcut s{id, option(info, "description"), option(info, "preferred_trigger")};
      GVariantBuilder entry;
      g_variant_builder_init(&entry, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&entry, "{sv}", "description",
                            g_variant_new_string(s.description.c_str()));
      g_variant_builder_add(&entry, "{sv}", "trigger_description",
                            g_variant_new_string(s.trigger.c_str()));
      g_variant_builder_add(&granted, "(sa{sv})", id, &entry);
      asked.push_back(std::move(s));
    }
    g_variant_iter_free(shortcuts);
    self->client_ = sender;
    self->session_ = session;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&granted));
    self->respond(sender, request, g_variant_builder_end(&results));
    // Runs after the session is stored and Response is emitted, so a callback that calls activate
    // sends Activated after Response.
    if (self->on_bind_) self->on_bind_(asked);
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             method);
}

}  // namespace corvane::testing

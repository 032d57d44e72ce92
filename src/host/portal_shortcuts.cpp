/*
 * Binds global shortcuts through the desktop portal over D-Bus, as a chain of callbacks in which
 * each step starts the next: bus connection, check for the interface, session, binding. One Binder
 * carries the state along the chain and passes on only the first outcome; a failure ends the
 * chain. The session and binding steps go through call_request, which waits for a Response signal
 * besides the method's own reply, because the outcome comes in the signal. After that, Activated
 * signals of the stored session become calls to the pressed callback.
 */
#include "host/portal_shortcuts.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <utility>

namespace corvane {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// Frees the error, so the caller must not use it afterwards; null gives "unknown error".
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Tokens become parts of D-Bus object paths, so they hold only letters, digits and underscores.
// The counter makes each one new within the process: pid 4242 gives corvane4242_0, then
// corvane4242_1.
std::string new_token() {
  static std::atomic<unsigned> counter{0};
  return fmt::format("corvane{}_{}", getpid(), counter++);
}

// One binding, from the bus connection to the desktop's answer. It stays alive for
// the life of the process: its Activated subscription outlives the answer.
struct Binder {
  std::vector<PortalShortcut> shortcuts;
  ShortcutPressed pressed;
  ShortcutsBound bound;
  GDBusConnection* bus = nullptr;
  // The session's object path, empty until on_session accepts one; on_activated compares each
  // signal with it.
  std::string session;
  bool answered = false;

  void answer(std::expected<std::vector<BoundShortcut>, PortalRefusal> result) {
    if (answered) return;
    // Set before the callback runs, so an answer made from inside it, or later, is dropped.
    answered = true;
    bound(std::move(result));
  }
  // The true means the interface is there but gave no shortcuts; unavailable passes false for a
  // missing bus or interface.
  void fail(std::string why) { answer(std::unexpected(PortalRefusal{true, std::move(why)})); }
  void unavailable(std::string why) {
    answer(std::unexpected(PortalRefusal{false, std::move(why)}));
  }
};

// One portal request: a method that answers with a Request object whose Response
// signal carries the outcome. Shared by the method call and the signal
// subscription, since either may be the last to need it.
struct Request {
  // Not owned: a Binder is never deleted, so it outlives its requests.
  Binder* binder;
  // Where the Response is expected: worked out from the token first, replaced if the method's
  // reply names another path.
  std::string path;
  void (*then)(Binder&, guint32 code, GVariant* results);
  // Zero when nothing is subscribed, which after the call was sent means the request is over.
  guint subscription = 0;
};
using RequestPtr = std::shared_ptr<Request>;

void on_response(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  // A copy, not a reference: unsubscribing below lets GLib delete the pointer behind data, and the
  // request must live until its handler returns.
  RequestPtr request = *static_cast<RequestPtr*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 2;
  GVariant* results = nullptr;
  // The @ gives us a reference to the dictionary itself, released once the handler returns.
  // Strings the handler borrows from it must be copied before then.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  g_dbus_connection_signal_unsubscribe(bus, request->subscription);
  // Tells the method's reply, should it arrive after the signal, not to subscribe again on another
  // path.
  request->subscription = 0;
  request->then(*request->binder, code, results);
  g_variant_unref(results);
}

// The subscription owns a heap copy of the shared pointer, deleted by its notify function when it
// ends. NO_MATCH_RULE spares the bus a rule, since the portal sends Response straight to the
// calling connection.
void subscribe(const RequestPtr& request) {
  request->subscription = g_dbus_connection_signal_subscribe(
      request->binder->bus, kPortalName, "org.freedesktop.portal.Request", "Response",
      request->path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, on_response,
      new RequestPtr(request), [](gpointer data) { delete static_cast<RequestPtr*>(data); });
}

void unsubscribe(Request& request) {
  if (!request.subscription) return;
  g_dbus_connection_signal_unsubscribe(request.binder->bus, request.subscription);
  request.subscription = 0;
}

// Calls `method` with `parameters` (whose options carry `token` as handle_token),
// then hands the Response to `then`.
void call_request(Binder& binder, const char* method, GVariant* parameters,
                  const std::string& token,
                  void (*then)(Binder&, guint32 code, GVariant* results)) {
  // The portal builds the request path from the caller's bus name and token. For ":1.42" and
  // corvane4242_0 it is /org/freedesktop/portal/desktop/request/1_42/corvane4242_0.
  std::string sender = g_dbus_connection_get_unique_name(binder.bus) + 1;  // without ':'
  for (char& c : sender)
    if (c == '.') c = '_';
  auto request = std::make_shared<Request>(
      Request{&binder, fmt::format("{}/request/{}/{}", kPortalPath, sender, token), then});
  // Subscribed before asking, so a quick answer is not missed.
  subscribe(request);
  struct Call {
    RequestPtr request;
    std::string method;
  };
  // The -1 is GLib's default timeout and covers the method's reply alone. The Response has no time
  // limit, so the user can take any time over a desktop prompt.
  g_dbus_connection_call(
      binder.bus, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        Request& pending = *call->request;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // The failure is the outcome here, so the subscription goes first and a stray Response
        // cannot start the next step.
        if (!reply) {
          unsubscribe(pending);
          pending.binder->fail(
              fmt::format("the desktop portal refused {}: {}", call->method, take_message(error)));
          return;
        }
        // Borrowed from reply, so the path has to be copied before reply is released.
        const gchar* handle = nullptr;
        g_variant_get(reply, "(&o)", &handle);
        // Portals older than the handle_token convention answer on a path of their own.
        if (pending.subscription && handle && pending.path != handle) {
          unsubscribe(pending);
          pending.path = handle;
          subscribe(call->request);
        }
        g_variant_unref(reply);
      },
      new Call{request, method});
}

void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer data) {
  auto* binder = static_cast<Binder*>(data);
  // The type is checked first because g_variant_get requires a format that matches the value.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  // The nulls skip the timestamp and options. Both strings are borrowed from parameters and last
  // only for this signal.
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  // Only our own session's shortcuts; a bus may carry others' (or an older session's).
  if (binder->session == session) binder->pressed(id);
}

void on_bound(Binder& binder, guint32 code, GVariant* results) {
  // In a portal Response 0 is success, 1 is the user's refusal and other codes are some other
  // ending.
  if (code == 1) return binder.fail("the shortcuts were not allowed");
  if (code != 0) return binder.fail("the desktop could not bind the shortcuts");
  std::vector<BoundShortcut> bound;
  GVariantIter* iter = nullptr;
  // A missing list is still a success, with nothing in it, and the desktop may return fewer
  // shortcuts than were asked for.
  if (g_variant_lookup(results, "shortcuts", "a(sa{sv})", &iter)) {
    const gchar* id = nullptr;
    GVariant* info = nullptr;
    // The loop call releases info before each new turn, so a break out of the body would leak it.
    while (g_variant_iter_loop(iter, "(&s@a{sv})", &id, &info)) {
      const gchar* trigger = nullptr;
      // The text lives inside info, hence the copy below; without a description the pointer stays
      // null and becomes an empty string.
      g_variant_lookup(info, "trigger_description", "&s", &trigger);
      bound.push_back({id, trigger ? trigger : ""});
    }
    g_variant_iter_free(iter);
  }
  binder.answer(std::move(bound));
}

void on_session(Binder& binder, guint32 code, GVariant* results) {
  if (code != 0) return binder.fail("the desktop refused a shortcuts session");
  const gchar* session = nullptr;
  // Typed "s" by the interface, though it holds an object path; older portals sent "o".
  if (!g_variant_lookup(results, "session_handle", "&s", &session) &&
      !g_variant_lookup(results, "session_handle", "&o", &session))
    return binder.fail("the desktop portal gave no shortcuts session");
  // The text goes into g_variant_new below as type "o", which accepts only a valid object path.
  if (!g_variant_is_object_path(session))
    return binder.fail("the desktop portal gave an unusable shortcuts session");
  // Stored and subscribed before the binding is asked for, so a press straight after it is not
  // missed. The subscription's id is not kept, since it is never ended.
  binder.session = session;
  g_dbus_connection_signal_subscribe(binder.bus, kPortalName, kShortcutsInterface, "Activated",
                                     kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_activated,
                                     &binder, nullptr);

  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  for (const PortalShortcut& s : binder.shortcuts) {
    // A new builder on each turn: adding it to the outer one as a{sv} ends it and frees what it
    // held.
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&info, "{sv}", "description",
                          g_variant_new_string(s.description.c_str()));
    // Without a trigger the key is left out, and the choice of keys is the desktop's alone.
    if (!s.trigger.empty())
      g_variant_builder_add(&info, "{sv}", "preferred_trigger",
                            g_variant_new_string(s.trigger.c_str()));
    g_variant_builder_add(&shortcuts, "(sa{sv})", s.id.c_str(), &info);
  }
  // The same token must go into the options and to call_request, or it would listen on a path the
  // portal does not use.
  std::string token = new_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  call_request(binder, "BindShortcuts",
               g_variant_new("(oa(sa{sv})sa{sv})", session, &shortcuts, "", &options), token,
               on_bound);
}

void create_session(Binder& binder) {
  std::string token = new_token();
  // A token of its own for the session object. No path is worked out from it, because on_session
  // reads the handle from the results.
  std::string session_token = new_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(session_token.c_str()));
  call_request(binder, "CreateSession", g_variant_new("(a{sv})", &options), token, on_session);
}

void on_version(GObject* source, GAsyncResult* result, gpointer data) {
  auto* binder = static_cast<Binder*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply)
    return binder->unavailable(
        fmt::format("the desktop portal offers no global shortcuts ({})", take_message(error)));
  // The version number is not read; that the property could be fetched shows the interface exists.
  g_variant_unref(reply);
  create_session(*binder);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* binder = static_cast<Binder*>(data);
  GError* error = nullptr;
  binder->bus = g_bus_get_finish(result, &error);
  if (!binder->bus)
    return binder->unavailable(fmt::format("no session bus ({})", take_message(error)));
  // Waits at most 5000 ms, so a portal that never replies ends as unavailable instead of leaving
  // the caller without an answer.
  g_dbus_connection_call(binder->bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", kShortcutsInterface, "version"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_version,
                         binder);
}

}  // namespace

// Peels modifiers off the front one at a time and keeps their order: "<Alt>space" adds "ALT+" and
// leaves "space", giving "ALT+space". Names must match exactly, so "<Primary>x" gives nothing.
std::optional<std::string> portal_trigger(std::string_view accelerator) {
  static constexpr std::pair<std::string_view, std::string_view> kModifiers[] = {
      {"<Control>", "CTRL"}, {"<Alt>", "ALT"}, {"<Shift>", "SHIFT"}, {"<Super>", "LOGO"}};
  std::string trigger;
  while (accelerator.starts_with('<')) {
    bool known = false;
    for (const auto& [name, portal] : kModifiers)
      if (accelerator.starts_with(name)) {
        trigger += portal;
        trigger += '+';
        accelerator.remove_prefix(name.size());
        known = true;
        break;
      }
    if (!known) return std::nullopt;
  }
  // Both parts are needed: "F5" has no modifier and "<Control>" has no key, so neither gives a
  // trigger.
  if (accelerator.empty() || trigger.empty()) return std::nullopt;
  // The key keeps its XKB keysym name, which is what GDK calls it too.
  return trigger + std::string(accelerator);
}

void bind_portal_shortcuts(std::vector<PortalShortcut> shortcuts, ShortcutPressed pressed,
                           ShortcutsBound bound) {
  // Each call makes a separate Binder with a session of its own, passed as a raw pointer through
  // every later callback.
  auto* binder =
      new Binder{std::move(shortcuts), std::move(pressed), std::move(bound), nullptr, {}, false};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, binder);
}

}  // namespace corvane

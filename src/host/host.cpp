#include "host/host.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <memory>

#include "host/bridge.hpp"
#include "host/opener.hpp"
#include "host/scheme.hpp"

namespace corvane {

using nlohmann::json;

Host::Host(AppState& state, bool automation)
    : state_(state),
      automation_(automation),
      store_(app_data_dir() / "settings.json"),
      board_(state, *this, runtime_),
      chosen_(automation),
      dropped_(chosen_, g_get_user_runtime_dir()) {
  auto data_dir = (app_data_dir() / "webview").string();
  const char* xdg_cache = g_get_user_cache_dir();
  auto cache_dir = std::string(xdg_cache) + "/" + kAppIdentifier;
  // Data and cache folders are private, and folders made 0755 by earlier
  // versions are tightened at start. A failure leaves WebKit to create them.
  for (const auto& dir : {app_data_dir().string(), data_dir, cache_dir})
    (void)ensure_private_dir(dir);
  // The page is text and forms: painted on the CPU, its web process holds about
  // half the memory the GPU painter takes for its textures and caches. Compositing
  // itself stays (turning it off breaks WebDriver's screenshots); a value the user
  // set wins. Read by each web process as it starts.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page, never navigated away from: no back-forward cache, the smallest
  // memory caches.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context_);
  // The memory benchmarks load a probe of the JavaScript heap into the web processes.
  if (const char* extensions = g_getenv("CORVANE_WEB_EXTENSIONS"))
    webkit_web_context_set_web_extensions_directory(context_, extensions);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&Host::on_automation_started),
                     this);
  }
}

SecretStore& Host::secrets() { return system_secret_store(); }

void Host::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
  }
  // Always a new source (never run inline, even on the GTK thread), so work posted
  // from anywhere keeps its order behind what was posted before.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<Host*>(self)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Host::drain() {
  // One drain runs everything posted so far, in order; later posts schedule another.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  for (auto& fn : batch) fn();
}

void Host::emit(const std::string& event, const json& payload) {
  std::string script = fmt::format("window.__corvane && window.__corvane._emit({}, {})",
                                   js_string(event), payload.dump());
  post_to_main([this, script] {
    for (const auto& [_, e] : windows_) evaluate(e.view, script);
  });
}

void Host::emit_to(const std::string& label, const std::string& event, const json& payload) {
  std::string script =
      fmt::format("window.__corvane && window.__corvane._emit({}, {})", js_string(event),
                  payload.dump(-1, ' ', false, json::error_handler_t::replace));
  post_to_main([this, label, script] {
    if (WebKitWebView* v = view(label)) evaluate(v, script);
  });
}

void Host::evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Host::evaluate(WebKitWebView* view, const std::string& script, std::function<void()> done) {
  auto* held = new std::function<void()>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(value);
        g_clear_error(&error);
        (*fn)();
      },
      held);
}

void Host::release_sessions(const std::string& label) {
  dictation_.release(label);
  listening_.release(label);
}

bool Host::alive(WebKitWebView* view) const {
  for (const auto& [_, e] : windows_)
    if (e.view == view) return true;
  return false;
}

std::string Host::label_of(WebKitWebView* view) const {
  for (const auto& [label, e] : windows_)
    if (e.view == view) return label;
  return "";
}

GtkWindow* Host::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

WebKitWebView* Host::view(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.view;
}

WebKitWebView* Host::make_view(bool controlled_by_automation) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "corvane", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::corvane",
                   G_CALLBACK(&Host::on_script_message), this);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-access-clipboard", FALSE, "enable-media-stream", TRUE, "enable-mediasource",
      TRUE, "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "enable-page-cache", FALSE, nullptr);
  if (g_getenv("CORVANE_MOCK_CAPTURE_DEVICES"))
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm, "settings",
      settings, "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  managers_[ucm] = view;
  g_object_unref(ucm);  // the view holds it
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Host::on_decide_policy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(&Host::on_permission), this);
  // The page (window.close()) or the driver closes the whole window, not only the view.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                     gtk_widget_destroy(gtk_widget_is_toplevel(top) ? top : GTK_WIDGET(v));
                   }),
                   nullptr);
  return view;
}

void Host::attach(const std::string& label, GtkWindow* window, WebKitWebView* view) {
  windows_[label] = {window, view};
  struct Closing {
    Host* host;
    std::string label;
  };
  // A page that loads anew knows nothing of a session the old one started: it
  // would go on hearing the call, or the microphone, with nothing on screen to say
  // so or to stop it.
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* c = static_cast<Closing*>(data);
        if (event == WEBKIT_LOAD_STARTED) c->host->release_sessions(c->label);
      }),
      new Closing{this, label},
      [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, GConnectFlags(0));
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* c = static_cast<Closing*>(data);
        Host* self = c->host;
        self->release_sessions(c->label);
        auto it = self->windows_.find(c->label);
        if (it != self->windows_.end()) {
          for (auto m = self->managers_.begin(); m != self->managers_.end();)
            m = m->second == it->second.view ? self->managers_.erase(m) : std::next(m);
          self->windows_.erase(it);
        }
        // A hidden window still counts as open; the loop ends with the last one destroyed.
        if (self->windows_.empty()) gtk_main_quit();
      }),
      new Closing{this, label},
      [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, GConnectFlags(0));
}

GtkWindow* Host::create_window(const WindowSpec& config) {
  // Under automation the driver reaches every window of the app, the overlay too.
  WebKitWebView* view = make_view(automation_);
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (application_) gtk_window_set_application(window, application_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, config.decorated);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_keep_above(window, config.keep_above);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  attach(config.label, window, view);
  if (config.label == kMainWindow && g_getenv("CORVANE_PRINT_READY")) {
    // For the start-up benchmark: "ready" on stdout once the page has loaded, then
    // "laid-out <ms>" with the page's own time (from its navigation start) at which
    // its start-up put the first layout in place.
    WebKitUserScript* watch = webkit_user_script_new(
        "new MutationObserver((_, o) => {"
        "  if (!(document.getElementById('app')?.childElementCount > 0)) return;"
        "  o.disconnect();"
        "  window.__laidOutAt = performance.now();"
        "  window.__onLaidOut?.();"
        "}).observe(document, { childList: true, subtree: true });",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), watch);
    webkit_user_script_unref(watch);
    g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
          if (event != WEBKIT_LOAD_FINISHED) return;
          std::fputs("ready\n", stdout);
          std::fflush(stdout);
          webkit_web_view_call_async_javascript_function(
              v,
              "return window.__laidOutAt ?? new Promise((done) => {"
              "  window.__onLaidOut = () => done(window.__laidOutAt);"
              "});",
              -1, nullptr, nullptr, nullptr, nullptr,
              +[](GObject* source, GAsyncResult* result, gpointer) {
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                if (!value) return;
                if (jsc_value_is_number(value))
                  std::fprintf(stdout, "laid-out %.1f\n", jsc_value_to_double(value));
                std::fflush(stdout);
                g_object_unref(value);
              },
              nullptr);
        }),
        nullptr);
  }
  webkit_web_view_load_uri(view, (std::string(kOrigin) + "/" + config.page).c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
  return window;
}

void Host::open_main_window() {
  // Under automation the driver's session asks for the window ("create-web-view").
  if (!automation_) create_window(main_window_spec());
}

void Host::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                 gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Corvane");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Host::on_automation_create_view), self);
}

WebKitWebView* Host::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<Host*>(data);
  WindowSpec config = main_window_spec();
  if (self->windows_.contains(kMainWindow))
    config.label = fmt::format("automation-{}", self->windows_.size());
  self->create_window(config);
  return self->view(config.label);
}

gboolean Host::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string_view u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (own_page(uri) || (static_cast<Host*>(self)->automation_ && u == "about:blank"))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Navigation never leaves the app: a form, a script, a meta refresh or a new
  // window could aim it anywhere. Only a link the user clicked (in this window or
  // for a new one) goes on, to the system browser.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      is_web_address(uri)) {
    if (auto opened = open_in_browser(uri); !opened) {
      GtkWidget* dialog = gtk_message_dialog_new(
          GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), GTK_DIALOG_DESTROY_WITH_PARENT,
          GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", opened.error().c_str());
      g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(dialog);
    }
  }
  return TRUE;
}

gboolean Host::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // Only the app's own page is granted anything.
  if (!own_page(webkit_web_view_get_uri(view))) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // The microphone is for spoken questions; the page never asks for the camera.
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  // Clipboard reads among them: the page writes to the clipboard inside a click,
  // which needs no permission, and never reads it.
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean Host::on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Host*>(data);
  auto it = self->managers_.find(manager);
  if (it == self->managers_.end()) {
    webkit_script_message_reply_return_error_message(reply, "Unknown window");
    return TRUE;
  }
  handle_page_message(*self, it->second, value, reply);
  return TRUE;
}

}  // namespace corvane

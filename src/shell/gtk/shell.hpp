// Our thin desktop shell over GTK 3 + WebKitGTK 4.1: the web context with the app's
// own scheme, the windows and their web views, the page bridge (commands, channels,
// events, shell operations) and the hand-over of work to the GTK thread.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "commands/switchboard.hpp"
#include "shell/app.hpp"
#include "shell/gtk/windows.hpp"
#include "shell/runtime.hpp"
#include "state.hpp"

namespace corvane {

inline constexpr const char* kScheme = "corvane";
inline constexpr const char* kOrigin = "corvane://app";

// The answer to one page message; send() once, on the GTK thread.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* js);
  ~PageReply();
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  void send(const CommandResult& result);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

struct WindowSpec {
  std::string label;
  std::string title;
  std::string page;  // "index.html" or "index.html?overlay=true"
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool decorated = true;
  bool resizable = true;
  bool transparent = false;
  bool keep_above = false;
  bool skip_taskbar = false;
};

class Shell final : public App {
 public:
  Shell(AppState& state, bool automation);
  ~Shell() override = default;

  // App
  Store& store() override { return store_; }
  SecretStore& secrets() override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  // An event for one window only (the one that asked for what it reports).
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);
  void post_to_main(std::function<void()> fn) override;
  WindowShell& windows() override { return windows_shell_; }

  Switchboard& switchboard() { return board_; }
  Runtime& runtime() { return runtime_; }
  AppState& state() { return state_; }
  bool automation() const { return automation_; }

  // GTK thread only. Creates a shown window with a web view loading `config.page`.
  GtkWindow* create_window(const WindowSpec& config);
  GtkWindow* window(const std::string& label) const;
  WebKitWebView* view(const std::string& label) const;
  // Creates the main window (or, under automation, waits for the driver to ask).
  void open_main_window();
  int open_windows() const { return static_cast<int>(windows_.size()); }

  // The content-security policy sent with the page.
  static std::string content_security_policy();

 private:
  struct Entry {
    GtkWindow* window;
    WebKitWebView* view;
  };

  WebKitWebView* make_view(bool controlled_by_automation);
  void attach(const std::string& label, GtkWindow* window, WebKitWebView* view);
  void on_message(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_shell_op(WebKitWebView* view, const std::string& op, const nlohmann::json& args,
                   std::shared_ptr<PageReply> reply);
  // Keeps a file dropped on the page (dropped_files.cpp); answers with its path.
  void store_dropped_file(const nlohmann::json& args, std::shared_ptr<PageReply> reply);
  void evaluate(WebKitWebView* view, const std::string& script);
  bool alive(WebKitWebView* view) const;
  std::string label_of(WebKitWebView* view) const;
  void drain();

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext* ctx, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  AppState& state_;
  bool automation_;
  Store store_;
  Runtime runtime_;
  Switchboard board_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, Entry> windows_;
  std::map<WebKitUserContentManager*, WebKitWebView*> managers_;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  GtkWindows windows_shell_{*this};
  // Paths the user picked in this run: the only ones the page may write or measure.
  std::set<std::string> saveable_paths_;
  std::set<std::string> opened_paths_;

  friend struct ShellOps;
};

// Removes the files dropped on the page in this run; called once at exit.
void remove_dropped_files();

}  // namespace corvane

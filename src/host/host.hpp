// Our thin desktop host over GTK 3 + WebKitGTK 4.1: one web context with the app's
// own scheme, the windows and their web views, the hand-over of work to the GTK
// thread, and what lasts between page operations (the files the user chose, the
// dropped files, the dictation and listening sessions). The page bridge (bridge), the page
// operations (operations) and the hotkeys (shortcuts) build on it.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "app/app.hpp"
#include "app/runtime.hpp"
#include "channel.hpp"
#include "commands/switchboard.hpp"
#include "host/chosen_files.hpp"
#include "host/dictation.hpp"
#include "host/dropped_files.hpp"
#include "host/live_listening.hpp"
#include "host/windows.hpp"
#include "state.hpp"

namespace corvane {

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

class Host final : public App {
 public:
  Host(AppState& state, bool automation);
  ~Host() override = default;

  // App
  Store& store() override { return store_; }
  SecretStore& secrets() override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  // An event for one window only (the one that asked for what it reports).
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);
  void post_to_main(std::function<void()> fn) override;
  Windows& windows() override { return windows_facade_; }
  std::expected<void, std::string> check_chosen(const std::string& path, FileUse use) override {
    return chosen_.check(path, use);
  }

  Switchboard& switchboard() { return board_; }
  Runtime& runtime() { return runtime_; }
  AppState& state() { return state_; }
  bool automation() const { return automation_; }
  // The desktop's application object: windows made from now on join it, so the
  // desktop matches them to the app's entry and icon.
  void set_application(GtkApplication* application) { application_ = application; }
  ChosenFiles& chosen_files() { return chosen_; }
  // The running calls' stop signals, by their page's view and channel id.
  StopBoard& stops() { return stops_; }
  DroppedFiles& dropped_files() { return dropped_; }
  // GTK thread only.
  Dictation& dictation() { return dictation_; }
  LiveListening& listening() { return listening_; }

  // GTK thread only, like everything below. Creates a shown window with a web view
  // loading `config.page`.
  GtkWindow* create_window(const WindowSpec& config);
  GtkWindow* window(const std::string& label) const;
  WebKitWebView* view(const std::string& label) const;
  // Creates the main window (or, under automation, waits for the driver to ask).
  void open_main_window();
  int open_windows() const { return static_cast<int>(windows_.size()); }
  // Whether `view` still belongs to an open window.
  bool alive(WebKitWebView* view) const;
  void evaluate(WebKitWebView* view, const std::string& script);
  // Runs `done` on the GTK thread once the page has run `script` (or could not).
  void evaluate(WebKitWebView* view, const std::string& script, std::function<void()> done);
  // The label ("main", "overlay") of the window showing `view`, or "" when it is gone.
  std::string label_of(WebKitWebView* view) const;

 private:
  struct Entry {
    GtkWindow* window;
    WebKitWebView* view;
  };

  WebKitWebView* make_view(bool controlled_by_automation);
  void attach(const std::string& label, GtkWindow* window, WebKitWebView* view);
  void drain();
  // The window's dictation and listening, which only its page could stop.
  void release_sessions(const std::string& label);

  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request,
                                gpointer self);
  static void on_automation_started(WebKitWebContext* ctx, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  AppState& state_;
  bool automation_;
  GtkApplication* application_ = nullptr;
  Store store_;
  Runtime runtime_;
  Switchboard board_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, Entry> windows_;
  std::map<WebKitUserContentManager*, WebKitWebView*> managers_;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  GtkWindows windows_facade_{*this};
  ChosenFiles chosen_;
  DroppedFiles dropped_;
  StopBoard stops_;
  Dictation dictation_{*this};
  LiveListening listening_{*this};
};

}  // namespace corvane

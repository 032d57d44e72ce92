// The shell operations the page uses besides the commands, one function each;
// the bridge routes {shell: name, args} to them. Each answers `reply` exactly
// once on the GTK thread, at once or when the user or a worker is done.
#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace corvane {

class Shell;
class PageReply;

using ShellOp = void (*)(Shell& shell, WebKitWebView* view, const nlohmann::json& args,
                         std::shared_ptr<PageReply> reply);

// dialogs.cpp: native dialogs, and the files the user chose in them.
void open_dialog(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void save_dialog(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void confirm_dialog(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void message_dialog(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void write_file(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void file_size(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
// windows.cpp: the calling page's own window.
void set_size(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void start_drag(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void content_protection(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
// A global hotkey acts in one window: "overlay" while it is shown, else "main".
void hotkey_target(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
// dropped_files.cpp: a file dropped on the page, kept where the commands can read it.
void store_dropped_file(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
// opener.cpp: links in the system browser.
void open_url(Shell&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);

}  // namespace corvane

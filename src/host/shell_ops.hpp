// The host operations the page uses besides the commands, one function each;
// the bridge routes {host: name, args} to them. Each answers `reply` exactly
// once on the GTK thread, at once or when the user or a worker is done.
#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace corvane {

class Host;
class PageReply;

using ShellOp = void (*)(Host& host, WebKitWebView* view, const nlohmann::json& args,
                         std::shared_ptr<PageReply> reply);

// dialogs.cpp: native dialogs, and the files the user chose in them.
void open_dialog(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void save_dialog(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void confirm_dialog(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void message_dialog(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void write_file(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void file_size(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
// windows.cpp: the calling page's own window.
void set_size(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void start_drag(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
void content_protection(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
// A global hotkey acts in one window: "overlay" while it is shown, else "main".
void hotkey_target(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
// dropped_files.cpp: a file dropped on the page, kept where the commands can read it.
void store_dropped_file(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);
// opener.cpp: links in the system browser.
void open_url(Host&, WebKitWebView*, const nlohmann::json&, std::shared_ptr<PageReply>);

}  // namespace corvane

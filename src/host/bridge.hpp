// The page bridge: every web view has one message handler with reply. A message
// is a command ({cmd, args}, dispatched by the switchboard, with its token
// channels) or a host operation ({host, args}: dialogs, files, window, opener,
// account configuration). Only the app's own pages may send either.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "commands/switchboard.hpp"

namespace corvane {

class Host;

// The answer to one page message; send() once, on the GTK thread.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* js);
  ~PageReply();
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  void send(const CommandResult& result);
  void fail(const std::string& text) { send(std::unexpected(text)); }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

// Answers one message from `view`'s page (now or, for commands and dialogs,
// later). GTK thread only.
void handle_page_message(Host& host, WebKitWebView* view, JSCValue* value,
                         WebKitScriptMessageReply* reply);

// `s` as a JavaScript string literal, for scripts the core runs in a page.
std::string js_string(const std::string& s);

}  // namespace corvane

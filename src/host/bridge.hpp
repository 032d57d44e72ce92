// The page bridge: one message handler with reply per web view, and the one door
// every page call goes through. A message is a command ({cmd, args}: the
// switchboard reads its arguments with the command texts and runs it on a
// worker, with its token channels) or a page operation ({op, args}: checked
// against its row of the operation table, then run on the row's thread). Only
// the app's own pages may send either; a message of any other form answers
// "Malformed message", and nothing a page sends can end the process.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "commands/switchboard.hpp"

namespace corvane {

class Host;

// The answer to one page message; send() once, on the GTK thread. A result
// reaches the page as its JSON text, which the page parses itself: a JavaScript
// value made by the web view would not keep the order of its keys.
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

// Answers one message from `view`'s page (now or later). GTK thread only.
void handle_page_message(Host& host, WebKitWebView* view, JSCValue* value,
                         WebKitScriptMessageReply* reply);

// `s` as a JavaScript string literal, for scripts the core runs in a page.
std::string js_string(const std::string& s);

}  // namespace corvane

#include "host/bridge.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "host/scheme.hpp"
#include "host/shell_ops.hpp"
#include "host/speech_ops.hpp"
#include "net/endpoints.hpp"

namespace corvane {

using nlohmann::json;

namespace {

void collect_channels(const json& v, std::vector<std::uint64_t>& out) {
  if (v.is_object()) {
    auto it = v.find(kChannelMarker);
    if (it != v.end() && it->is_number_integer()) out.push_back(it->get<std::uint64_t>());
    for (const auto& [_, child] : v.items()) collect_channels(child, out);
  } else if (v.is_array()) {
    for (const auto& child : v) collect_channels(child, out);
  }
}

// The account service's project address and public key are build settings.
void account_config(Host&, WebKitWebView*, const json&, std::shared_ptr<PageReply> reply) {
  const auto& e = endpoints();
  if (e.supabase.empty() || e.supabase_anon_key.empty())
    return reply->fail("No account service is configured in this build");
  reply->send(json{{"url", e.supabase}, {"anonKey", e.supabase_anon_key}});
}

const std::map<std::string_view, ShellOp>& shell_ops() {
  static const std::map<std::string_view, ShellOp> ops = {
      {"open_dialog", &open_dialog},
      {"save_dialog", &save_dialog},
      {"confirm_dialog", &confirm_dialog},
      {"message_dialog", &message_dialog},
      {"write_file", &write_file},
      {"file_size", &file_size},
      {"set_size", &set_size},
      {"start_drag", &start_drag},
      {"content_protection", &content_protection},
      {"open_url", &open_url},
      {"account_config", &account_config},
      {"store_dropped_file", &store_dropped_file},
      {"hotkey_target", &hotkey_target},
  };
  return ops;
}

void run_command(Host& host, WebKitWebView* view, std::string name, json args,
                 std::shared_ptr<PageReply> answer) {
  std::vector<std::uint64_t> channel_ids;
  collect_channels(args, channel_ids);
  Invocation inv;
  inv.name = std::move(name);
  inv.args = std::move(args);
  inv.make_channel = [&host, view](std::uint64_t id) {
    return TokenChannel([&host, view, id](const std::string& fragment) {
      std::string script =
          fmt::format("window.__corvane._deliver({}, {})", id, js_string(fragment));
      host.post_to_main([&host, view, script] {
        if (host.alive(view)) host.evaluate(view, script);
      });
    });
  };
  inv.reply = [&host, view, answer, channel_ids](CommandResult result) {
    // Behind every fragment posted before it, so the page has them all first.
    host.post_to_main([&host, view, answer, channel_ids, result = std::move(result)] {
      answer->send(result);
      if (!host.alive(view)) return;
      for (auto id : channel_ids)
        host.evaluate(view, fmt::format("window.__corvane._close({})", id));
    });
  };
  host.switchboard().dispatch(std::move(inv));
}

}  // namespace

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* js) : reply_(reply), js_(js) {
  webkit_script_message_reply_ref(reply_);
  g_object_ref(js_);
}

PageReply::~PageReply() {
  // Normally released by send() on the GTK thread; this only covers a reply never sent.
  if (reply_) webkit_script_message_reply_unref(reply_);
  if (js_) g_object_unref(js_);
}

void PageReply::send(const CommandResult& result) {
  if (!reply_) return;
  if (result) {
    std::string text = result->dump(-1, ' ', false, json::error_handler_t::replace);
    JSCValue* v = jsc_value_new_from_json(js_, text.c_str());
    webkit_script_message_reply_return_value(reply_, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
  }
  webkit_script_message_reply_unref(reply_);
  g_object_unref(js_);
  reply_ = nullptr;
  js_ = nullptr;
}

std::string js_string(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

void handle_page_message(Host& host, WebKitWebView* view, JSCValue* value,
                         WebKitScriptMessageReply* reply) {
  // Only the app's own page may reach the core.
  if (!own_page(webkit_web_view_get_uri(view))) {
    webkit_script_message_reply_return_error_message(reply, "Not allowed from this page");
    return;
  }
  char* text = jsc_value_to_json(value, 0);
  json message = json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (!message.is_object()) {
    webkit_script_message_reply_return_error_message(reply, "Malformed message");
    return;
  }
  json args = message.value("args", json::object());
  auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  if (message.contains("shell") && message["shell"].is_string()) {
    const std::string op = message["shell"].get<std::string>();
    if (speech_shell_op(host, host.label_of(view), op, args, answer)) return;
    auto it = shell_ops().find(op);
    if (it == shell_ops().end()) return answer->fail(fmt::format("Unknown host operation {}", op));
    it->second(host, view, args, answer);
    return;
  }
  if (!message.contains("cmd") || !message["cmd"].is_string())
    return answer->fail("Malformed message");
  run_command(host, view, message["cmd"].get<std::string>(), std::move(args), answer);
}

}  // namespace corvane

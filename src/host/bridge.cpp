#include "host/bridge.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "host/host.hpp"
#include "host/operations.hpp"
#include "host/scheme.hpp"

namespace corvane {

using nlohmann::json;

namespace {

void collect_channels(const json& v, std::vector<std::uint64_t>& out) {
  if (v.is_object()) {
    auto it = v.find(kChannelMarker);
    if (it != v.end() && it->is_number_unsigned()) out.push_back(it->get<std::uint64_t>());
    for (const auto& [_, child] : v.items()) collect_channels(child, out);
  } else if (v.is_array()) {
    for (const auto& child : v) collect_channels(child, out);
  }
}

// The fragments of one channel that wait for the GTK thread. A provider can send
// thousands of fragments faster than the page runs scripts, and a script per
// fragment left the page seconds behind; whatever piles up between two turns of
// the main loop travels as one script, in order.
class Outbox {
 public:
  // Queues a fragment; true when the caller must post the delivery (none is pending).
  bool add(const std::string& fragment) {
    std::lock_guard lock(mutex_);
    if (!list_.empty()) list_ += ',';
    list_ += js_string(fragment);
    return !std::exchange(posted_, true);
  }
  // The queued fragments as the items of a JavaScript array; the next add posts again.
  std::string take() {
    std::lock_guard lock(mutex_);
    posted_ = false;
    return std::exchange(list_, {});
  }

 private:
  std::mutex mutex_;
  std::string list_;
  bool posted_ = false;
};

void run_command(Host& host, WebKitWebView* view, std::string name, json args,
                 std::shared_ptr<PageReply> answer) {
  std::vector<std::uint64_t> channel_ids;
  collect_channels(args, channel_ids);
  Invocation inv;
  inv.name = std::move(name);
  inv.args = std::move(args);
  inv.make_channel = [&host, view](std::uint64_t id) {
    auto outbox = std::make_shared<Outbox>();
    return TokenChannel(
        [&host, view, id, outbox](const std::string& fragment) {
          if (!outbox->add(fragment)) return;
          host.post_to_main([&host, view, id, outbox] {
            std::string list = outbox->take();
            if (host.alive(view))
              host.evaluate(view, fmt::format("window.__corvane._deliver({}, [{}])", id, list));
          });
        },
        host.stops().open(view, id));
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

// Runs `op`'s handler on its thread; a handler that throws answers with its fault.
void run_operation(Host& host, WebKitWebView* view, const Operation& op, json args,
                   const std::shared_ptr<PageReply>& reply) {
  bool worker = op.thread == Thread::Worker;
  Call call{host, view, host.label_of(view), std::move(args), Answer(host, reply, worker)};
  auto guarded = [&op](const Call& c) {
    try {
      op.handler(c);
    } catch (const std::exception& e) {
      c.answer.fail(fmt::format("Operation {} failed: {}", op.name, e.what()));
    }
  };
  if (!worker) return guarded(call);
  host.runtime().spawn([guarded, call = std::move(call)] { guarded(call); });
}

// Where a well-formed message goes; anything else is malformed.
void route(Host& host, WebKitWebView* view, const json& message,
           const std::shared_ptr<PageReply>& answer) {
  auto cmd = message.find("cmd");
  auto op = message.find("op");
  auto args = message.find("args");
  bool args_ok = args == message.end() || args->is_object();
  json given = args_ok && args != message.end() ? *args : json::object();
  if (!args_ok || (cmd == message.end()) == (op == message.end()))
    return answer->fail(kMalformedMessage);
  if (cmd != message.end()) {
    if (!cmd->is_string()) return answer->fail(kMalformedMessage);
    return run_command(host, view, cmd->get<std::string>(), std::move(given), answer);
  }
  if (!op->is_string()) return answer->fail(kMalformedMessage);
  const Operation* row = find_operation(op->get_ref<const std::string&>());
  if (!row)
    return answer->fail(fmt::format("Operation {} not found", op->get_ref<const std::string&>()));
  auto checked = check_operation_args(*row, given);
  if (!checked) return answer->fail(checked.error());
  run_operation(host, view, *row, std::move(*checked), answer);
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
    std::string text =
        result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    JSCValue* v = jsc_value_new_string(js_, text.c_str());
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
  auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  // The last line: whatever a message holds, the page gets an answer and the
  // process goes on.
  try {
    char* text = jsc_value_to_json(value, 0);
    json message = json::parse(text ? text : "null", nullptr, false);
    g_free(text);
    if (!message.is_object()) return answer->fail(kMalformedMessage);
    route(host, view, message, answer);
  } catch (const std::exception& e) {
    answer->fail(fmt::format("The message could not be handled: {}", e.what()));
  }
}

}  // namespace corvane

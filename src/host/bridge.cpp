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

// The fragments of one channel on their way to the page. A provider can send
// thousands of fragments faster than the page runs scripts, and a script per
// fragment left the page seconds behind. So one delivery at a time is in the
// page's hands: whatever arrives meanwhile waits here and travels as the next
// script, in order, once the page has run the one before. However fast the
// provider, the page is never more than one delivery behind.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  Outbox(Host& host, WebKitWebView* view, std::uint64_t id) : host_(host), view_(view), id_(id) {}

  // Any thread: queues a fragment and has it delivered as soon as the page is free.
  void add(const std::string& fragment) {
    {
      std::lock_guard lock(mutex_);
      if (!list_.empty()) list_ += ',';
      list_ += js_string(fragment);
      if (posted_ || in_flight_) return;
      posted_ = true;
    }
    host_.post_to_main([self = shared_from_this()] { self->send(true); });
  }

  // GTK thread: everything still queued goes now, whatever is in flight (the
  // call has ended and its answer must come after its last fragment).
  void flush() { send(false); }

 private:
  // GTK thread.
  void send(bool paced) {
    std::string list;
    {
      std::lock_guard lock(mutex_);
      posted_ = false;
      if (paced && in_flight_) return;
      list = std::exchange(list_, {});
      if (list.empty() || !host_.alive(view_)) return;
      if (paced) in_flight_ = true;
    }
    std::string script = fmt::format("window.__corvane._deliver({}, [{}])", id_, list);
    if (!paced) return host_.evaluate(view_, script);
    host_.evaluate(view_, script, [self = shared_from_this()] {
      {
        std::lock_guard lock(self->mutex_);
        self->in_flight_ = false;
      }
      self->send(true);
    });
  }

  Host& host_;
  WebKitWebView* view_;
  std::uint64_t id_;
  std::mutex mutex_;
  std::string list_;
  bool posted_ = false;
  bool in_flight_ = false;
};

// The outboxes of one command's channels, made on the worker as the command asks.
struct Outboxes {
  std::mutex mutex;
  std::vector<std::shared_ptr<Outbox>> list;
};

void run_command(Host& host, WebKitWebView* view, std::string name, json args,
                 std::shared_ptr<PageReply> answer) {
  std::vector<std::uint64_t> channel_ids;
  collect_channels(args, channel_ids);
  auto outboxes = std::make_shared<Outboxes>();
  Invocation inv;
  inv.name = std::move(name);
  inv.args = std::move(args);
  inv.make_channel = [&host, view, outboxes](std::uint64_t id) {
    auto outbox = std::make_shared<Outbox>(host, view, id);
    {
      std::lock_guard lock(outboxes->mutex);
      outboxes->list.push_back(outbox);
    }
    return TokenChannel([outbox](const std::string& fragment) { outbox->add(fragment); },
                        host.stops().open(view, id));
  };
  inv.reply = [&host, view, answer, channel_ids, outboxes](CommandResult result) {
    host.post_to_main([&host, view, answer, channel_ids, outboxes, result = std::move(result)] {
      // Every fragment first, so the page has them all before the answer.
      {
        std::lock_guard lock(outboxes->mutex);
        for (auto& outbox : outboxes->list) outbox->flush();
      }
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

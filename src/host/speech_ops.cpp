/*
 * Runs dictation for the page on one shared session slot. A start empties the slot, takes a fresh
 * id and builds listeners that send results, errors and the end to the starting window, each event
 * marked with that id. Stop, cancel and recording must name the id in the slot; any other id gets
 * an empty answer and leaves the session alone. The release functions empty the slot without
 * telling the page.
 */
#include "host/speech_ops.hpp"

#include <glib.h>

#include "host/bridge.hpp"
#include "host/host.hpp"
#include "speech/speech.hpp"

namespace corvane {

using nlohmann::json;

namespace {

// GTK thread only, like every host operation.
struct Active {
  // 0 means no session: ids count from 1, and a missing argument also reads as 0.
  std::uint64_t id = 0;
  std::string window;
  std::unique_ptr<speech::Session> session;
};

Active& active() {
  static Active a;
  return a;
}

std::uint64_t next_id() {
  static std::uint64_t id = 0;
  return ++id;
}

// Empty input becomes JSON null rather than an empty string. The encoded text is GLib's
// allocation, so it is copied before being freed.
json base64_or_null(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  gchar* b64 = g_base64_encode(bytes.data(), bytes.size());
  json out = std::string(b64);
  g_free(b64);
  return out;
}

json result_json(const speech::Result& r) {
  return {{"text", r.text}, {"isFinal", r.final}, {"confidence", r.confidence}};
}

void emit_failure(Host& host, const std::string& window, std::uint64_t id,
                  const speech::Failure& f) {
  host.emit_to(window, "speech-error",
               {{"session", id}, {"error", f.code}, {"message", f.message}});
  host.emit_to(window, "speech-end", {{"session", id}});
}

// Drops the current session; its window hears "aborted" when someone else took the
// microphone from it.
void release_current(Host* host) {
  Active& a = active();
  if (!a.session) return;
  bool was_listening = a.session->active();
  // Copied before the slot is cleared, because the farewell events still need both values.
  std::uint64_t id = a.id;
  std::string window = a.window;
  a.session.reset();
  a.id = 0;
  // A null host means a silent release. A session that was no longer listening is also dropped
  // without events.
  if (host && was_listening)
    emit_failure(*host, window, id, {"aborted", "Another dictation took the microphone"});
}

// A missing, negative, fractional or text value gives 0, which matches no live session.
std::uint64_t session_arg(const json& args) {
  auto it = args.find("session");
  return it != args.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

}  // namespace

bool speech_shell_op(Host& host, const std::string& window, const std::string& op, const json& args,
                     const std::shared_ptr<PageReply>& reply) {
  Active& a = active();

  if (op == "speech_support") {
    auto missing = speech::check_support();
    reply->send(json{{"supported", !missing}, {"reason", missing ? missing->message : ""}});
    return true;
  }

  if (op == "speech_start") {
    // The old session goes before the new one opens, so the two never hold the slot together. If
    // the new start fails, the slot stays empty.
    release_current(&host);
    std::uint64_t id = next_id();
    speech::Options options;
    options.record = args.value("record", false);
    speech::Listener listener;
    // The window and id are captured by value because these callbacks outlive this call; the host
    // is held by reference and must outlive the session.
    listener.on_result = [&host, window, id](const speech::Result& r) {
      json payload = result_json(r);
      payload["session"] = id;
      host.emit_to(window, "speech-result", payload);
    };
    listener.on_error = [&host, window, id](const speech::Failure& f) {
      host.emit_to(window, "speech-error",
                   {{"session", id}, {"error", f.code}, {"message", f.message}});
    };
    listener.on_end = [&host, window, id] {
      host.emit_to(window, "speech-end", {{"session", id}});
    };
    auto [session, failure] = speech::Session::start(options, std::move(listener));
    // Sent even when the start failed, and ahead of the failure events, so the page gets the id
    // those events carry.
    reply->send(json{{"session", id}});
    if (failure) {
      emit_failure(host, window, id, *failure);
      return true;
    }
    a.id = id;
    a.window = window;
    a.session = std::move(session);
    return true;
  }

  if (op == "speech_stop") {
    // A stale stop gets the same answer shape as a real one, with nothing in it.
    if (!a.session || a.id != session_arg(args)) {
      reply->send(json{{"tail", json::array()}, {"audio", nullptr}});
      return true;
    }
    // The session stays current while it drains, so a new start still replaces it.
    std::uint64_t id = a.id;
    a.session->stop([reply, id](std::vector<speech::Result> tail, std::vector<std::uint8_t> webm) {
      json results = json::array();
      for (const auto& r : tail) results.push_back(result_json(r));
      reply->send(json{{"tail", results}, {"audio", base64_or_null(webm)}});
      // Forget the finished session on a fresh turn of the loop: this runs inside it.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto stopped = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
            // A new start may have filled the slot before this turn runs. If session 4 was stopped
            // and 5 has since started, 5 differs from 4 and is left running.
            if (active().id == stopped) {
              active().session.reset();
              active().id = 0;
            }
            return G_SOURCE_REMOVE;
          },
          reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)), nullptr);
    });
    return true;
  }

  if (op == "speech_cancel") {
    // A late cancel from a replaced session cannot end its successor; it is still answered with
    // null.
    if (a.session && a.id == session_arg(args)) {
      a.session.reset();
      a.id = 0;
    }
    reply->send(json(nullptr));
    return true;
  }

  if (op == "speech_recording") {
    bool mine = a.session && a.id == session_arg(args);
    reply->send(mine ? base64_or_null(a.session->recording()) : json(nullptr));
    return true;
  }

  // The reply is untouched here, so the caller can still answer it.
  return false;
}

void release_speech(const std::string& window) {
  if (active().session && active().window == window) release_current(nullptr);
}

void release_all_speech() { release_current(nullptr); }

}  // namespace corvane

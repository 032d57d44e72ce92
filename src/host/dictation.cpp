/*
 * Runs one speech session at a time and forwards its events to the window that started it. start()
 * drops the current session before opening another, and stop() and cancel() act only when the page
 * names the current id. The listener callbacks hold their own copies of window and id, so an event
 * keeps its session number whatever the members say by then.
 */
#include "host/dictation.hpp"

#include "host/host.hpp"
#include "host/operations.hpp"
#include "speech/speech.hpp"
#include "text/base64.hpp"

namespace corvane {

using nlohmann::json;

namespace {

// An empty recording becomes null, so the page can tell it from Base64 text.
json base64_or_null(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  return text::encode_base64(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

json result_json(const speech::Result& r) {
  return {{"text", r.text},
          {"isFinal", r.final},
          {"confidence", r.confidence},
          {"utterance", r.utterance}};
}

// Sends the error and then the end, so a page waiting for "speech-end" also sees a failed session
// finish.
void emit_failure(Host& host, const std::string& window, std::uint64_t id,
                  const speech::Failure& f) {
  host.emit_to(window, "speech-error",
               {{"session", id}, {"error", f.code}, {"message", f.message}});
  host.emit_to(window, "speech-end", {{"session", id}});
}

}  // namespace

Dictation::Dictation(Host& host) : host_(host) {}
Dictation::~Dictation() = default;

json Dictation::support() {
  auto missing = speech::check_support();
  return {{"supported", !missing}, {"reason", missing ? missing->message : ""}};
}

bool Dictation::owns(const Call& call) const {
  // The session test comes first, so the argument is read only when there is something to compare.
  // at() throws if "session" is absent.
  return session_ && id_ == call.args.at("session").get<std::uint64_t>();
}

void Dictation::release_current(bool tell) {
  if (!session_) return;
  // Copied out before the reset, because the "aborted" events go out after the members have been
  // cleared. A session no longer active is dropped without them.
  bool was_listening = session_->active();
  std::uint64_t id = id_;
  std::string window = window_;
  session_.reset();
  id_ = 0;
  if (tell && was_listening)
    emit_failure(host_, window, id, {"aborted", "Another dictation took the microphone"});
}

void Dictation::start(const Call& call) {
  release_current(true);
  // Ids count up from 1 and are not reused, which leaves 0 in id_ free to mean no session.
  std::uint64_t id = ++last_id_;
  Host& host = host_;
  const std::string window = call.window;
  speech::Options options;
  options.record = call.args.at("record").get<bool>();
  options.utterances = call.args.value("utterances", false);
  speech::Listener listener;
  listener.on_result = [&host, window, id](const speech::Result& r) {
    json payload = result_json(r);
    payload["session"] = id;
    host.emit_to(window, "speech-result", payload);
  };
  listener.on_error = [&host, window, id](const speech::Failure& f) {
    host.emit_to(window, "speech-error",
                 {{"session", id}, {"error", f.code}, {"message", f.message}});
  };
  if (options.utterances)
    listener.on_audio = [&host, window, id](std::uint64_t utterance,
                                            std::vector<std::uint8_t> webm) {
      host.emit_to(window, "speech-audio",
                   {{"session", id},
                    {"utterance", utterance},
                    {"audio", text::encode_base64(std::string_view(
                                  reinterpret_cast<const char*>(webm.data()), webm.size()))}});
    };
  listener.on_end = [&host, window, id] { host.emit_to(window, "speech-end", {{"session", id}}); };
  auto [session, failure] = speech::Session::start(options, std::move(listener));
  // The id is answered before a failure is reported, since the failure events refer to it.
  call.answer(json{{"session", id}});
  // The members are still cleared from release_current, so a failed start leaves no current
  // session.
  if (failure) return emit_failure(host, window, id, *failure);
  id_ = id;
  window_ = window;
  session_ = std::move(session);
}

void Dictation::stop(const Call& call) {
  // A stale id gets an empty answer of the usual shape, not an error.
  if (!owns(call)) return call.answer(json{{"tail", json::array()}, {"audio", nullptr}});
  // The session stays current while it drains, so a new start still replaces it.
  std::uint64_t id = id_;
  session_->stop([this, answer = call.answer, id](std::vector<speech::Result> tail,
                                                  std::vector<std::uint8_t> webm) {
    json results = json::array();
    for (const auto& r : tail) results.push_back(result_json(r));
    answer(json{{"tail", results}, {"audio", base64_or_null(webm)}});
    // Forgotten on a later turn of the loop: this runs inside the session.
    host_.post_to_main([this, id] {
      // A start() may come between the post and this turn: if session 3 drained and 4 has begun,
      // id_ is 4 and the newer session must survive.
      if (id_ != id) return;
      session_.reset();
      id_ = 0;
    });
  });
}

void Dictation::cancel(const Call& call) {
  if (owns(call)) {
    session_.reset();
    id_ = 0;
  }
  // Answers null whether or not the id was current, so cancelling twice does no harm.
  call.answer(json(nullptr));
}

void Dictation::release(const std::string& window) {
  // Another window's session is left running.
  if (session_ && window_ == window) release_current(false);
}

void Dictation::release_all() { release_current(false); }

}  // namespace corvane

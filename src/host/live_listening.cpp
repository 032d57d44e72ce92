/*
 * Runs at most one listening session at a time and turns its reports into events for the window
 * that asked for it. A start ends the session before it, builds callbacks that tag each event with
 * the session's id, and stores the session only once it has begun. The callbacks go through the
 * host's emit_to, which queues the work for the GTK thread. The id, the window and the session
 * belong together: stop matches on the id, release on the window.
 */
#include "host/live_listening.hpp"

#include <algorithm>

#include "host/host.hpp"
#include "host/operations.hpp"
#include "speech/listening.hpp"
#include "speech/sound_server.hpp"
#include "text/base64.hpp"

namespace corvane {

using nlohmann::json;

namespace {

const char* state_name(speech::ChannelStatus::State s) {
  switch (s) {
    case speech::ChannelStatus::State::starting:
      return "starting";
    case speech::ChannelStatus::State::listening:
      return "listening";
    case speech::ChannelStatus::State::failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators, which is then reported as a failure.
  return "failed";
}

const char* phase_name(speech::Utterance::Phase p) {
  switch (p) {
    case speech::Utterance::Phase::speaking:
      return "speaking";
    case speech::Utterance::Phase::ended:
      return "ended";
    case speech::Utterance::Phase::final:
      return "final";
  }
  return "final";
}

std::string channel_text(speech::Channel c) { return std::string(speech::channel_name(c)); }

}  // namespace

LiveListening::LiveListening(Host& host) : host_(host) {}
LiveListening::~LiveListening() = default;

// Does nothing without a session. `tell` is for an end the page did not ask for: a new start
// passes true, while a stop or a closing window passes false.
void LiveListening::release_current(bool tell) {
  if (!session_) return;
  // Copied first, because id_ is zeroed before the event that must carry it is built.
  std::uint64_t id = id_;
  std::string window = window_;
  session_.reset();
  id_ = 0;
  if (tell) host_.emit_to(window, "listen-end", {{"session", id}});
}

void LiveListening::start(const Call& call) {
  // Comes before the arguments are read, so a start that then fails on a missing argument has
  // still ended the old session.
  release_current(true);
  const json& a = call.args;
  speech::ListenOptions options;
  options.call_source = a.value("callSource", std::string());
  options.microphone = a.value("microphone", std::string());
  options.transcribe_user = a.at("transcribeUser").get<bool>();
  // Held to 300 to 3000 ms: 100 becomes 300 and 5000 becomes 3000.
  options.end_silence_ms = static_cast<unsigned>(
      std::clamp<std::uint64_t>(a.at("endSilenceMs").get<std::uint64_t>(), 300, 3000));
  const bool audio = a.at("audio").get<bool>();

  // Taken before the session starts, so a failed start uses up its number: if 5 fails, the next
  // try is 6.
  std::uint64_t id = ++last_id_;
  // The callbacks capture the host, the window label and the id rather than this object's fields,
  // which a later start overwrites.
  Host& host = host_;
  const std::string window = call.window;
  speech::ListenListener listener;
  listener.on_status = [&host, window, id](const speech::ChannelStatus& s) {
    json payload{{"session", id},
                 {"channel", channel_text(s.channel)},
                 {"state", state_name(s.state)},
                 {"source", s.source}};
    if (s.failure) {
      payload["error"] = s.failure->code;
      payload["message"] = s.failure->message;
    }
    host.emit_to(window, "listen-status", payload);
  };
  listener.on_utterance = [&host, window, id](const speech::Utterance& u) {
    host.emit_to(window, "listen-utterance",
                 {{"session", id},
                  {"channel", channel_text(u.channel)},
                  {"id", u.id},
                  {"phase", phase_name(u.phase)},
                  {"text", u.text},
                  {"confidence", u.confidence},
                  {"startedMs", u.started_ms},
                  {"endedMs", u.ended_ms}});
  };
  if (audio)
    listener.on_audio = [&host, window, id](speech::Channel c, std::uint64_t utterance,
                                            std::vector<std::uint8_t> webm) {
      if (webm.empty()) return;
      host.emit_to(window, "listen-audio",
                   {{"session", id},
                    {"channel", channel_text(c)},
                    {"utterance", utterance},
                    {"audio", text::encode_base64(std::string_view(
                                  reinterpret_cast<const char*>(webm.data()), webm.size()))}});
    };
  listener.on_question = [&host, window, id](const speech::Question& q) {
    host.emit_to(window, "listen-question",
                 {{"session", id}, {"id", q.id}, {"text", q.text}, {"supersedes", q.supersedes}});
  };
  listener.on_level = [&host, window, id](speech::Channel c, double level) {
    host.emit_to(window, "listen-level",
                 {{"session", id}, {"channel", channel_text(c)}, {"level", level}});
  };
  auto [session, failure] = speech::ListeningSession::start(options, std::move(listener));
  // The fields are still unset here, so a failed start leaves no session behind.
  if (failure) return call.answer.fail(failure->message);
  id_ = id;
  window_ = window;
  session_ = std::move(session);
  call.answer(json{{"session", id}});
}

void LiveListening::stop(const Call& call) {
  // An outdated id stops nothing: a stop for session 3 leaves a running session 4 alone, and is
  // still answered with null.
  if (session_ && id_ == call.args.at("session").get<std::uint64_t>()) release_current(false);
  call.answer(json(nullptr));
}

void LiveListening::release(const std::string& window) {
  if (session_ && window_ == window) release_current(false);
}

void LiveListening::release_all() { release_current(false); }

CommandResult audio_sources() {
  auto sources = speech::list_audio_sources();
  if (!sources) return std::unexpected(sources.error());
  auto list = [](const std::vector<speech::AudioSource>& v) {
    // Starts as an array so that an empty list reaches the page as [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& s : v) out.push_back({{"name", s.name}, {"description", s.description}});
    return out;
  };
  return nlohmann::ordered_json{{"monitors", list(sources->monitors)},
                                {"microphones", list(sources->microphones)},
                                {"defaultMonitor", sources->default_monitor},
                                {"defaultMicrophone", sources->default_microphone}};
}

}  // namespace corvane

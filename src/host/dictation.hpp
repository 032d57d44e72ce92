// Dictation for the page: the "speech_*" operations over the speech service. One
// microphone session for the whole app at a time, owned by the host; its results,
// errors and end go as events to the window that started it, and nowhere else.
// GTK thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

class Host;
struct Call;
namespace speech {
class Session;
}

class Dictation {
 public:
  explicit Dictation(Host& host);
  ~Dictation();
  Dictation(const Dictation&) = delete;
  Dictation& operator=(const Dictation&) = delete;

  // {"supported": bool, "reason": text}.
  static nlohmann::json support();
  // {record, utterances?}: takes the microphone (from any session that had it) and
  // answers {"session": id}; a failure to open it arrives as "speech-error". With
  // utterances, each utterance's recording arrives once as "speech-audio" when it
  // has ended.
  void start(const Call& call);
  // {session}: {"tail": [results], "audio": the whole recording (Base64 WebM) or
  // null}, once the last utterance's recording has gone.
  void stop(const Call& call);
  // {session}: drops the session unheard.
  void cancel(const Call& call);

  // The window has gone or loads its page anew: its session, if any, releases the
  // microphone unheard.
  void release(const std::string& window);
  // Process exit: the microphone is released before the audio server notices.
  void release_all();

 private:
  // Drops the current session; `tell` lets its window hear "aborted".
  void release_current(bool tell);
  bool owns(const Call& call) const;

  Host& host_;
  std::uint64_t last_id_ = 0;
  std::uint64_t id_ = 0;
  std::string window_;
  std::unique_ptr<speech::Session> session_;
};

}  // namespace corvane

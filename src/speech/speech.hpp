// Dictation from the default microphone: offline recognition with interim and
// final results, and, for the cloud transcription, the same audio as Opus in WebM:
// the whole recording, or cut into utterances by a voice gate, each handed over
// once as its own file. One GStreamer pipeline per session; everything it reports arrives
// on the main context of the thread that started it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::speech {

struct Result {
  std::string text;
  bool final = false;
  double confidence = 0;  // 0..1; interim results carry none (0)
  // The utterance the words belong to (1, 2, ...): the one being spoken, else the one
  // that ended last (the recogniser lags behind the gate), else the first.
  std::uint64_t utterance = 1;
};

// `code` is one of the web platform's names: "not-allowed", "audio-capture",
// "no-speech", "network", "aborted", "service-not-allowed"; or, for a listening
// session, "call-audio" (the call's audio cannot be heard).
struct Failure {
  std::string code;
  std::string message;
};

struct Listener {
  std::function<void(const Result&)> on_result;
  // The session has released the microphone by the time this runs; on_end follows.
  std::function<void(const Failure&)> on_error;
  // Recognition ended by itself (the source ran dry or failed); not after stop or cancel.
  std::function<void()> on_end;
  // A recorded utterance, once it has ended: its own complete Opus/WebM file.
  std::function<void(std::uint64_t utterance, std::vector<std::uint8_t> webm)> on_audio;
};

struct Options {
  bool record = false;      // also keep the whole recording as Opus/WebM
  bool utterances = false;  // also hand over each utterance as Opus/WebM (on_audio)
  // A pipeline fragment ending in raw audio, in place of the microphone (benches).
  std::string source;
  // Without any recognised word for this long, the session ends with "no-speech".
  unsigned no_speech_ms = 8000;
};

// Whether this machine can dictate: empty when every element is installed, else
// the failure that a start would report.
std::optional<Failure> check_support();

class Session {
 public:
  // Starts listening; the microphone opens in the background. A pipeline that
  // cannot be built is reported here; a device that cannot be opened reaches
  // the listener's on_error (after which the session holds nothing open).
  static std::pair<std::unique_ptr<Session>, std::optional<Failure>> start(const Options& options,
                                                                           Listener listener);
  ~Session();  // releases the microphone without reporting anything
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Ends the input, lets the recogniser report its last words and the last
  // utterance's recording reach on_audio, then releases the microphone and hands
  // over the whole recording (empty when nothing was recorded). The results that
  // arrive meanwhile go to `tail`, not to the listener.
  using Stopped = std::function<void(std::vector<Result> tail, std::vector<std::uint8_t> webm)>;
  void stop(Stopped done);
  bool active() const;

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::speech

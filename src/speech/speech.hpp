// Dictation from the default microphone: offline recognition with interim and
// final results, and the same audio kept in memory as Opus in WebM for the cloud
// transcription. One GStreamer pipeline per session; everything it reports arrives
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
};

struct Options {
  bool record = false;  // also keep Opus/WebM for the cloud transcription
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

  // Ends the input, lets the recogniser report its last words, then releases the
  // microphone and hands over the recording (empty when nothing was recorded).
  // The results that arrive meanwhile go to `tail`, not to the listener.
  using Stopped = std::function<void(std::vector<Result> tail, std::vector<std::uint8_t> webm)>;
  void stop(Stopped done);
  // The WebM recorded so far (a valid prefix of the final file).
  std::vector<std::uint8_t> recording() const;
  bool active() const;

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::speech

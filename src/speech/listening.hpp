// A live listening session: the call's audio (the interviewer) and, optionally, the
// microphone (the user), each cut into utterances by a voice-activity gate, each
// utterance recognised offline (interim and final text) and recorded as Opus in
// WebM, and the interviewer's turns told as questions. The recogniser of a channel
// is fed only its utterances, so its work follows speech rather than time.
//
// Threads: GStreamer's own (capture, recognition, encoding) and libpulse's events;
// everything the listener hears arrives in order on the main context of the thread
// that started the session, and nothing arrives after stop() or destruction.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "speech/speech.hpp"
#include "speech/turns.hpp"

namespace corvane::speech {

enum class VoiceDetector {
  automatic,  // webrtcdsp's voice-activity detection where installed, else energy
  webrtc,
  energy,
};

struct ListenOptions {
  // A monitor source's name (see list_audio_sources); empty: the monitor of the
  // default output, followed when the default output changes.
  std::string call_source;
  bool transcribe_user = true;  // also hear the microphone
  std::string microphone;       // a source's name; empty: the default input
  // Silence after speech that ends an utterance; held to 300..3000.
  unsigned end_silence_ms = 700;
  // Call audio that is digital silence for this long is reported as "call-audio".
  unsigned silence_limit_ms = 10000;
  VoiceDetector detector = VoiceDetector::automatic;
};

struct ChannelStatus {
  enum class State { starting, listening, failed };
  Channel channel = Channel::interviewer;
  State state = State::starting;
  std::string source;  // the source heard while listening ("" for the default input)
  // While failed: "call-audio" (the interviewer cannot be heard; the text begins
  // "Corvane cannot hear the call's audio: "), "audio-capture" or "not-allowed"
  // (the microphone), "service-not-allowed" (no recogniser). A channel that failed
  // listens again by itself when its source comes back (call audio only).
  std::optional<Failure> failure;
};

struct Utterance {
  enum class Phase {
    speaking,  // voice is going on; `text` is the recogniser's view so far
    ended,     // the end-of-speech pause has passed; words may still be recognised
    final,     // `text` is everything the recogniser heard in the utterance
  };
  Channel channel = Channel::interviewer;
  std::uint64_t id = 0;  // 1, 2, ... across both channels, in the order they began
  Phase phase = Phase::speaking;
  std::string text;
  double confidence = 0;        // 0..1, with the final text
  std::int64_t started_ms = 0;  // session clock (since start): the onset was heard
  std::int64_t ended_ms = 0;    // the end-of-speech pause passed (ended and final)
};

struct ListenListener {
  std::function<void(const ChannelStatus&)> on_status;
  std::function<void(const Utterance&)> on_utterance;
  // The utterance's audio as Opus in WebM, once it has ended (its own complete file).
  std::function<void(Channel, std::uint64_t utterance, std::vector<std::uint8_t> webm)> on_audio;
  // A finished interviewer turn of three words or more.
  std::function<void(const Question&)> on_question;
  // About ten times a second while the channel hears anything: 0 (silence) .. 1 (full scale).
  std::function<void(Channel, double level)> on_level;
};

class ListeningSession {
 public:
  // Loads the recognisers and opens the sources in the background; statuses tell
  // how that goes. Fails here only when the machine lacks what listening needs.
  static std::pair<std::unique_ptr<ListeningSession>, std::optional<Failure>> start(
      ListenOptions options, ListenListener listener);
  ~ListeningSession();  // releases every stream; nothing is reported afterwards
  ListeningSession(const ListeningSession&) = delete;
  ListeningSession& operator=(const ListeningSession&) = delete;

  // The same as destruction, for owners that keep the object a while longer.
  void stop();

  struct Impl;

 private:
  explicit ListeningSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The text of a "call-audio" failure: "Corvane cannot hear the call's audio: " + why.
std::string call_audio_text(const std::string& why);

}  // namespace corvane::speech

// Cuts one channel's audio into utterances: the voiced stretches, each with a short
// pre-roll of the audio before its onset (so the recogniser hears the speech begin)
// and ended by a stretch of silence. Pure logic over frames and their voice flags;
// the flags come from webrtcdsp's voice-activity detection or from EnergyDetector.
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <utility>

namespace corvane::speech {

struct GateOptions {
  unsigned end_silence_ms = 700;  // silence after speech that ends an utterance
  unsigned preroll_ms = 300;      // audio kept from before the onset
  unsigned min_voice_ms = 60;     // an unbroken run of voice this long starts an utterance
  // An utterance longer than this is cut (and the next one starts at once if the voice
  // goes on): music or a stuck detector must not grow one recording without end.
  unsigned max_utterance_ms = 60000;
};

// Frame: any movable payload (GStreamer buffers in the session, plain values in tests).
// Sink: begin(), audio(Frame&&) and end(), called in that order for each utterance.
template <typename Frame>
class VoiceGate {
 public:
  explicit VoiceGate(GateOptions options) : o_(options) {}

  bool speaking() const { return speaking_; }

  template <typename Sink>
  void push(Frame frame, std::uint64_t duration_us, bool voiced, Sink& sink) {
    run_us_ = voiced ? run_us_ + duration_us : 0;
    if (speaking_) {
      sink.audio(std::move(frame));
      length_us_ += duration_us;
      silence_us_ = voiced ? 0 : silence_us_ + duration_us;
      if (silence_us_ >= ms(o_.end_silence_ms) || length_us_ >= ms(o_.max_utterance_ms)) {
        finish(sink);
        run_us_ = 0;  // a cut utterance starts again only on fresh voice
      }
      return;
    }
    held_.emplace_back(std::move(frame), duration_us);
    held_us_ += duration_us;
    if (run_us_ > 0 && run_us_ >= ms(o_.min_voice_ms)) {
      begin(sink);
      return;
    }
    // Keep the pre-roll, plus the voiced run that may yet become an onset.
    while (!held_.empty() && held_us_ - held_.front().second >= ms(o_.preroll_ms) + run_us_) {
      held_us_ -= held_.front().second;
      held_.pop_front();
    }
  }

  // Ends an utterance in progress (the source is going away); forgets the pre-roll.
  template <typename Sink>
  void flush(Sink& sink) {
    if (speaking_) finish(sink);
    held_.clear();
    held_us_ = run_us_ = 0;
  }

 private:
  static constexpr std::uint64_t ms(unsigned v) { return std::uint64_t{v} * 1000; }

  template <typename Sink>
  void begin(Sink& sink) {
    speaking_ = true;
    silence_us_ = 0;
    length_us_ = 0;
    sink.begin();
    for (auto& [frame, duration] : held_) {
      length_us_ += duration;
      sink.audio(std::move(frame));
    }
    held_.clear();
    held_us_ = 0;
  }

  template <typename Sink>
  void finish(Sink& sink) {
    speaking_ = false;
    sink.end();
  }

  GateOptions o_;
  bool speaking_ = false;
  std::deque<std::pair<Frame, std::uint64_t>> held_;
  std::uint64_t held_us_ = 0, run_us_ = 0, silence_us_ = 0, length_us_ = 0;
};

// The voice flag where webrtcdsp is not installed: a frame is voiced when it stands
// clearly above the channel's noise floor, which follows quiet stretches quickly and
// loud ones slowly (so a long sentence is not taken for noise).
class EnergyDetector {
 public:
  bool voiced(std::span<const std::int16_t> samples, int rate);
  double noise_floor_db() const { return floor_db_; }

  static constexpr double kMarginDb = 12;    // above the floor
  static constexpr double kMinimumDb = -50;  // and never quieter than this (dBFS)

 private:
  double floor_db_ = 0;
  bool primed_ = false;
};

// Root-mean-square level of 16-bit samples in dBFS; -infinity for digital silence.
double rms_dbfs(std::span<const std::int16_t> samples);

}  // namespace corvane::speech

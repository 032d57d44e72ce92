// The sound server (PulseAudio, or PipeWire's PulseAudio service) through libpulse:
// the sources a user may pick from, and which source carries the call's audio (the
// monitor of the default output, followed as the default output changes).
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::speech {

struct AudioSource {
  std::string name;         // what the capture element takes as its device
  std::string description;  // what a picker shows
  bool operator==(const AudioSource&) const = default;
};

struct AudioSources {
  std::vector<AudioSource> monitors;     // what each output plays: where a call is heard
  std::vector<AudioSource> microphones;  // every other source
  std::string default_monitor;           // the default output's monitor; "" without one
  std::string default_microphone;        // the default source unless it is a monitor; or ""
};

// Asks the server once; blocks for at most `timeout_ms` (call it off the GTK thread).
// The failure text says why no list could be had.
std::expected<AudioSources, std::string> list_audio_sources(unsigned timeout_ms = 5000);

// Follows the source that carries the call's audio: a chosen monitor source by name,
// or (when `chosen` is empty) the monitor of the default output. `changed` runs on
// the main context of the thread that made the watch, first when the server has
// answered and again whenever the answer changes: the source (described by its
// output's name when it is the default output's monitor), or the reason there is
// none (a phrase such as "no sound server answers"). A lost server is asked for
// again every few seconds.
class CallAudioWatch {
 public:
  using Changed = std::function<void(std::expected<AudioSource, std::string>)>;
  CallAudioWatch(std::string chosen, Changed changed);
  ~CallAudioWatch();  // nothing is reported afterwards
  CallAudioWatch(const CallAudioWatch&) = delete;
  CallAudioWatch& operator=(const CallAudioWatch&) = delete;

  // Asks again now and reports even an unchanged answer (the capture of it failed).
  void recheck();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::speech

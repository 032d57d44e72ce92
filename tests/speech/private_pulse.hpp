// A PulseAudio server of the test's own (private runtime folder, socket and state;
// this process reaches it through PULSE_SERVER, so nothing autospawns another).
// Its default output is a null sink "speaker": what is played into it is what its
// monitor carries, as a call would. Its default input "mic" is a pipe source fed by
// Mic, in real time, so the user can speak too.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

class PrivatePulse {
 public:
  // Starts the server and points this process's PULSE_SERVER at it.
  PrivatePulse();
  ~PrivatePulse();  // stops the server (if still running) and removes its folder
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string pactl(
      const std::vector<std::string>& args) const;  // its output; fails the test on error
  int source_outputs() const;                       // recording streams open on the server
  // Plays a WAV into a sink (in real time, as a call would), running the default main
  // context meanwhile; returns when it has played.
  void play(const std::filesystem::path& wav, const std::string& sink = "speaker") const;
  void kill();  // the server goes away under its clients

  // What the server logged, for a failure's message.
  std::string log() const;

 private:
  std::filesystem::path dir_;
  pid_t daemon_ = -1;
};

// Feeds the private server's microphone in real time: digital silence (or a room's
// hiss at `noise_dbfs`), or speech when asked.
class Mic {
 public:
  explicit Mic(const std::filesystem::path& fifo, double noise_dbfs = -200);
  ~Mic();
  void say(std::vector<std::int16_t> samples);  // queued after what is being said
  void wait_until_said();

 private:
  void run();
  int fd_ = -1;
  double noise_ = 0;  // amplitude
  std::mutex mutex_;
  std::condition_variable said_;
  std::deque<std::int16_t> queue_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A sentence as espeak-ng speaks it, as a WAV with silence around it, and the same
// as 16 kHz mono samples (made once per process, under the temporary folder).
struct Spoken {
  std::filesystem::path wav;
  std::vector<std::int16_t> samples;
};
Spoken speak(const std::string& sentence);

}  // namespace corvane::testing

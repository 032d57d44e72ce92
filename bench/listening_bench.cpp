// Live listening: the CPU a listening session uses (share of one core) while it hears
// both channels, the interviewer speaking and the user's microphone carrying a quiet
// room, beside a bare gst-launch-1.0 pulsesrc -> pocketsphinx pipeline on the same
// call audio, on one private PulseAudio, in the same run. Also the same two while
// nobody speaks.
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "speech/listening.hpp"
#include "speech/private_pulse.hpp"

namespace {

using corvane::speech::Channel;
using corvane::speech::ChannelStatus;
using corvane::testing::Mic;
using corvane::testing::PrivatePulse;

constexpr const char* kQuestion = "Tell me about a time you led a team";
constexpr double kRoomDbfs = -60;  // the user's microphone between words

// Runs the main context as the app would: asleep until something happens.
void run_for(double seconds, const std::function<bool()>& until = {}) {
  bool over = false;
  guint timer = g_timeout_add(
      guint(seconds * 1000),
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &over);
  while (!over && !(until && until())) g_main_context_iteration(nullptr, TRUE);
  if (!over) g_source_remove(timer);
}

double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> fields;
  size_t at = stat.rfind(')') + 2;
  for (size_t next; (next = stat.find(' ', at)) != std::string::npos; at = next + 1)
    fields.push_back(stat.substr(at, next - at));
  return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / double(sysconf(_SC_CLK_TCK));
}

double own_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Share {
  double speaking, quiet;  // CPU share of one core
  double final_ms = -1;    // end of the spoken question -> its final text (session only)
};

// Where the question's last voiced sample lies in its WAV, in ms.
double last_voiced_ms(const std::vector<std::int16_t>& samples) {
  for (size_t i = samples.size(); i-- > 0;)
    if (std::abs(samples[i]) > 1000) return double(i) * 1000 / 16000;
  return 0;
}

// CPU over the question played once (and a second after it), then over quiet seconds.
Share measure(const PrivatePulse& pulse, const std::string& wav, const std::function<double()>& cpu,
              gint64* played_at = nullptr) {
  gint64 t0 = g_get_monotonic_time();
  double c0 = cpu();
  if (played_at) *played_at = t0;
  pulse.play(wav);
  run_for(1);
  double speaking = (cpu() - c0) / (double(g_get_monotonic_time() - t0) / G_USEC_PER_SEC);
  t0 = g_get_monotonic_time();
  c0 = cpu();
  run_for(4);
  double quiet = (cpu() - c0) / (double(g_get_monotonic_time() - t0) / G_USEC_PER_SEC);
  return {speaking, quiet};
}

Share bare(const PrivatePulse& pulse, const std::string& wav) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("gst-launch-1.0", "gst-launch-1.0", "pulsesrc", "device=speaker.monitor", "!",
           "audioconvert", "!", "audioresample", "!",
           "audio/x-raw,format=S16LE,rate=16000,channels=1", "!", "pocketsphinx", "!", "fakesink",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  run_for(60, [&] { return pulse.source_outputs() >= 1; });
  run_for(1);  // the models are loaded
  Share s = measure(pulse, wav, [pid] { return process_cpu_seconds(pid); });
  kill(pid, SIGINT);
  waitpid(pid, nullptr, 0);
  return s;
}

Share session(const PrivatePulse& pulse, const std::string& wav, double voice_ends_ms) {
  int listening = 0;
  gint64 final_at = 0;
  corvane::speech::ListenListener l;
  l.on_status = [&](const ChannelStatus& s) {
    if (s.state == ChannelStatus::State::listening) ++listening;
  };
  l.on_utterance = [&](const corvane::speech::Utterance& u) {
    if (u.channel == Channel::interviewer && u.phase == corvane::speech::Utterance::Phase::final &&
        !final_at)
      final_at = g_get_monotonic_time();
  };
  auto [s, failure] = corvane::speech::ListeningSession::start({}, l);
  if (failure) {
    std::fprintf(stderr, "listening failed: %s\n", failure->message.c_str());
    std::exit(1);
  }
  run_for(60, [&] { return listening >= 2; });
  run_for(1);
  gint64 played_at = 0;
  Share share = measure(pulse, wav, own_cpu_seconds, &played_at);
  if (final_at) share.final_ms = double(final_at - played_at) / 1000 - voice_ends_ms;
  s->stop();
  return share;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  int runs = std::max(1, std::atoi(std::getenv("BENCH_RUNS") ? std::getenv("BENCH_RUNS") : "3"));
  PrivatePulse pulse;
  Mic mic(pulse.dir() / "mic.fifo", kRoomDbfs);
  auto spoken = corvane::testing::speak(kQuestion);
  std::string wav = spoken.wav.string();
  double voice_ends_ms = last_voiced_ms(spoken.samples);
  std::vector<double> bs, bq, ss, sq, fin;
  for (int i = 0; i < runs; ++i) {
    Share b = bare(pulse, wav);
    Share s = session(pulse, wav, voice_ends_ms);
    if (s.final_ms >= 0) fin.push_back(s.final_ms);
    bs.push_back(b.speaking * 100);
    bq.push_back(b.quiet * 100);
    ss.push_back(s.speaking * 100);
    sq.push_back(s.quiet * 100);
  }
  std::printf(
      "listening: CPU while the interviewer speaks, both channels heard (median of %d, share of "
      "one core): session %.1f %%, bare gst-launch %.1f %% (ratio %.2f)\n",
      runs, median(ss), median(bs), median(ss) / median(bs));
  std::printf(
      "listening: CPU while nobody speaks: session %.1f %%, bare gst-launch %.1f %% (ratio %.2f)\n",
      median(sq), median(bq), median(sq) / median(bq));
  if (!fin.empty())
    std::printf(
        "listening: end of the question's last voiced sample -> its final text (median of %zu): "
        "%.0f ms, end-of-speech pause %u ms\n",
        fin.size(), median(fin), corvane::speech::ListenOptions{}.end_silence_ms);
}

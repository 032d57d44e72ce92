#include "private_pulse.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace corvane::testing {
namespace fs = std::filesystem;

namespace {

// Runs a program found on PATH with this process's environment; its standard output.
bool run(const std::vector<std::string>& args, std::string* out, std::string* err = nullptr) {
  std::vector<gchar*> argv;
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  gchar *o = nullptr, *e = nullptr;
  gint status = 0;
  GError* error = nullptr;
  bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &o,
                         &e, &status, &error) &&
            g_spawn_check_wait_status(status, nullptr);
  if (error) g_error_free(error);
  if (out) *out = o ? o : "";
  if (err) *err = e ? e : "";
  g_free(o);
  g_free(e);
  return ok;
}

std::vector<std::int16_t> wav_samples(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      size = std::min<std::uint32_t>(size, std::uint32_t(bytes.size() - at - 8));
      std::vector<std::int16_t> samples(size / 2);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
      return samples;
    }
    at += 8 + size;
  }
  ADD_FAILURE() << "no samples in " << wav;
  return {};
}

}  // namespace

PrivatePulse::PrivatePulse() {
  char tmpl[] = "/tmp/corvane-pulse-XXXXXX";
  dir_ = mkdtemp(tmpl);
  fs::path socket = dir_ / "native";
  {
    std::ofstream pa(dir_ / "default.pa");
    pa << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string()
       << "\n"
       << "load-module module-null-sink sink_name=speaker sink_properties=device.description="
          "Speakers rate=16000 channels=1\n"
       << "load-module module-pipe-source source_name=mic file=" << (dir_ / "mic.fifo").string()
       << " format=s16le rate=16000 channels=1\n"
       << "set-default-sink speaker\n"
       << "set-default-source mic\n";
  }
  std::string log = (dir_ / "pulse.log").string();
  daemon_ = fork();
  if (daemon_ == 0) {
    for (const char* var :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
      setenv(var, dir_.c_str(), 1);
    unsetenv("PULSE_SERVER");
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    dup2(fd, 1);
    execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "-F", (dir_ / "default.pa").c_str(),
           "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string out;
  while (!run({"pactl", "info"}, &out) || out.find("Default Sink: speaker") == std::string::npos) {
    int status = 0;
    if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      ADD_FAILURE() << "pulseaudio exited: " << this->log();
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the private PulseAudio did not answer: " << this->log();
      return;
    }
    g_usleep(100000);
  }
}

PrivatePulse::~PrivatePulse() {
  kill();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void PrivatePulse::kill() {
  if (daemon_ <= 0) return;
  ::kill(daemon_, SIGTERM);
  waitpid(daemon_, nullptr, 0);
  daemon_ = -1;
}

std::string PrivatePulse::log() const {
  std::ifstream in(dir_ / "pulse.log");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string PrivatePulse::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> all{"pactl"};
  all.insert(all.end(), args.begin(), args.end());
  std::string out, err;
  EXPECT_TRUE(run(all, &out, &err)) << "pactl failed: " << err;
  return out;
}

int PrivatePulse::source_outputs() const {
  std::istringstream lines(pactl({"list", "short", "source-outputs"}));
  int n = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find_first_not_of(" \t") != std::string::npos) ++n;
  return n;
}

void PrivatePulse::play(const fs::path& wav, const std::string& sink) const {
  std::string device = "--device=" + sink, file = wav.string();
  gchar* argv[] = {const_cast<gchar*>("paplay"), device.data(), file.data(), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, &error)) {
    ADD_FAILURE() << "paplay: " << error->message;
    g_error_free(error);
    return;
  }
  // The main context keeps running meanwhile, as it would in the app.
  gint status = -1;
  bool done = false;
  auto on_exit = [](GPid, gint st, gpointer data) {
    auto* d = static_cast<std::pair<bool*, gint*>*>(data);
    *d->first = true;
    *d->second = st;
  };
  std::pair<bool*, gint*> data{&done, &status};
  g_child_watch_add(pid, on_exit, &data);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  g_spawn_close_pid(pid);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "paplay failed on " << sink;
}

Mic::Mic(const fs::path& fifo, double noise_dbfs)
    : fd_(open(fifo.c_str(), O_WRONLY)), noise_(32768 * std::pow(10, noise_dbfs / 20)) {
  signal(SIGPIPE, SIG_IGN);  // the server may go away while the microphone speaks
  EXPECT_GE(fd_, 0) << "cannot open the microphone's pipe " << fifo;
  thread_ = std::thread([this] { run(); });
}

Mic::~Mic() {
  stop_ = true;
  thread_.join();
  if (fd_ >= 0) close(fd_);
}

void Mic::say(std::vector<std::int16_t> samples) {
  std::lock_guard lock(mutex_);
  queue_.insert(queue_.end(), samples.begin(), samples.end());
}

void Mic::wait_until_said() {
  std::unique_lock lock(mutex_);
  said_.wait(lock, [this] { return queue_.empty(); });
}

void Mic::run() {
  constexpr size_t kChunk = 320;  // 20 ms at 16 kHz
  auto next = std::chrono::steady_clock::now();
  std::vector<std::int16_t> chunk(kChunk);
  std::minstd_rand random(7);
  std::uniform_real_distribution<double> hiss(-noise_, noise_);
  while (!stop_) {
    {
      std::lock_guard lock(mutex_);
      for (auto& s : chunk) {
        if (queue_.empty()) {
          s = std::int16_t(std::lround(hiss(random)));
        } else {
          s = queue_.front();
          queue_.pop_front();
        }
      }
      if (queue_.empty()) said_.notify_all();
    }
    if (fd_ >= 0 && write(fd_, chunk.data(), chunk.size() * 2) < 0) break;
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}

Spoken speak(const std::string& sentence) {
  static std::map<std::string, Spoken> made;
  static struct Folder {
    fs::path path;
    Folder() {
      char tmpl[] = "/tmp/corvane-spoken-XXXXXX";
      path = mkdtemp(tmpl);
    }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } folder;
  const fs::path& dir = folder.path;
  if (auto it = made.find(sentence); it != made.end()) return it->second;
  fs::path raw = dir / ("raw" + std::to_string(made.size()) + ".wav");
  fs::path wav = dir / ("said" + std::to_string(made.size()) + ".wav");
  std::string err;
  EXPECT_TRUE(run({"espeak-ng", "-s", "140", "-w", raw.string(), sentence}, nullptr, &err) &&
              run({"sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16", wav.string(), "pad",
                   "0.3", "0.3"},
                  nullptr, &err))
      << "espeak-ng and sox are needed (scripts/setup installs them): " << err;
  Spoken s{wav, wav_samples(wav)};
  made[sentence] = s;
  return s;
}

}  // namespace corvane::testing

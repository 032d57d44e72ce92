// The speech service on real GStreamer elements: a spoken WAV (espeak-ng) stands in
// for the microphone, so recognition, recording and release run without a sound
// server; the microphone itself is exercised by the end-to-end voice suite.
#include "speech/speech.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace corvane::speech {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSentence = "Tell me about a time you led a team";

// The sentence as espeak-ng speaks it, with silence around it like a real pause.
fs::path spoken_wav() {
  static fs::path wav = [] {
    fs::path dir = fs::temp_directory_path() / ("corvane-speech-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path raw = dir / "raw.wav", padded = dir / "tell.wav";
    std::string cmd = "espeak-ng -s 140 -w '" + raw.string() + "' '" + kSentence + "' && sox '" +
                      raw.string() + "' '" + padded.string() + "' pad 0.5 1.5";
    EXPECT_EQ(std::system(cmd.c_str()), 0)
        << "espeak-ng and sox are needed (scripts/setup installs them)";
    return padded;
  }();
  return wav;
}

// The sentence twice, two seconds apart: two utterances.
fs::path twice_wav() {
  static fs::path wav = [] {
    fs::path two = spoken_wav().parent_path() / "twice.wav";
    std::string cmd = "sox '" + spoken_wav().string() + "' '" + spoken_wav().string() + "' '" +
                      two.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return two;
  }();
  return wav;
}

std::string file_source(const fs::path& wav = spoken_wav()) {
  return "filesrc location=" + wav.string() + " ! wavparse";
}

bool is_webm(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() > 1000 && std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4) ==
                                    std::vector<std::uint8_t>{0x1A, 0x45, 0xDF, 0xA3};
}

size_t word_count(const std::string& text) {
  std::istringstream in(text);
  size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// Runs the default main context until `done` or the deadline (generous: the
// machine is shared).
void run_until(const std::function<bool()>& done, int seconds = 120) {
  gint64 end = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
}

struct Heard {
  std::vector<Result> results;
  std::vector<Failure> errors;
  int ends = 0;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> audio;
};

Listener listen_into(Heard& h) {
  return {[&h](const Result& r) { h.results.push_back(r); },
          [&h](const Failure& f) { h.errors.push_back(f); }, [&h] { ++h.ends; },
          [&h](std::uint64_t id, std::vector<std::uint8_t> webm) {
            h.audio.emplace_back(id, std::move(webm));
          }};
}

TEST(Speech, InstalledElementsAreEnough) { EXPECT_FALSE(check_support().has_value()); }

TEST(Speech, InterimThenFinalResultsAndEachUtteranceRecordedOnceAsItsOwnWebm) {
  Heard h;
  Options o;
  o.utterances = true;
  o.source = file_source(twice_wav());
  auto [session, failure] = Session::start(o, listen_into(h));
  ASSERT_FALSE(failure) << failure->message;
  run_until([&] { return h.ends > 0; });
  ASSERT_EQ(h.ends, 1);
  EXPECT_TRUE(h.errors.empty());
  EXPECT_FALSE(session->active());

  ASSERT_FALSE(h.results.empty());
  EXPECT_FALSE(h.results.front().final) << "interim results come before the final one";
  std::string final_text;
  for (const auto& r : h.results)
    if (r.final) {
      final_text += r.text + " ";
      EXPECT_GT(r.confidence, 0.0);
      EXPECT_LE(r.confidence, 1.0);
    }
  ASSERT_FALSE(final_text.empty());
  // Synthetic speech is recognised roughly; the plumbing must keep its length.
  size_t spoken = 2 * word_count(kSentence), heard = word_count(final_text);
  EXPECT_GE(heard * 10, spoken * 6) << final_text;
  EXPECT_LE(heard * 10, spoken * 13) << final_text;

  // Each sentence is one utterance, handed over once, as a complete WebM of about
  // its own length: the second does not carry the first.
  run_until([&] { return h.audio.size() >= 2; }, 30);
  ASSERT_EQ(h.audio.size(), 2u);
  EXPECT_EQ(h.audio[0].first, 1u);
  EXPECT_EQ(h.audio[1].first, 2u);
  for (const auto& [id, webm] : h.audio) EXPECT_TRUE(is_webm(webm)) << "utterance " << id;
  double ratio = double(h.audio[1].second.size()) / double(h.audio[0].second.size());
  EXPECT_GT(ratio, 0.6);
  EXPECT_LT(ratio, 1.6);
  // Words are tied to the utterance they were spoken in.
  EXPECT_EQ(h.results.front().utterance, 1u);
  EXPECT_EQ(h.results.back().utterance, 2u);

  bool stopped = false;
  session->stop([&](std::vector<Result> tail, std::vector<std::uint8_t> whole) {
    EXPECT_TRUE(tail.empty());
    EXPECT_TRUE(whole.empty()) << "the whole recording was kept without being asked for";
    stopped = true;
  });
  EXPECT_TRUE(stopped) << "a session that already ended stops at once";
}

TEST(Speech, StopReportsTheLastWordsAndHandsOverTheUtteranceBeingSpokenAndTheRecording) {
  Heard h;
  Options o;
  o.record = true;
  o.utterances = true;
  // In real time, as from a microphone.
  o.source =
      file_source() +
      " ! audioconvert ! audioresample ! audio/x-raw,rate=16000,channels=1 ! identity sync=true";
  auto [session, failure] = Session::start(o, listen_into(h));
  ASSERT_FALSE(failure) << failure->message;
  run_until([&] { return !h.results.empty() || h.ends > 0; });
  ASSERT_TRUE(h.errors.empty()) << h.errors[0].code << ": " << h.errors[0].message;
  ASSERT_FALSE(h.results.empty()) << "no interim result while speaking";
  EXPECT_TRUE(h.audio.empty()) << "an utterance still being spoken was handed over";

  bool stopped = false;
  size_t handed_over = 0;
  std::vector<std::uint8_t> whole;
  session->stop([&](std::vector<Result>, std::vector<std::uint8_t> bytes) {
    handed_over = h.audio.size();
    whole = std::move(bytes);
    stopped = true;
  });
  run_until([&] { return stopped; }, 30);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(session->active());
  EXPECT_EQ(h.ends, 0) << "a stop by the user is no end of recognition";
  ASSERT_EQ(handed_over, 1u) << "the utterance cut short reaches the listener before the stop";
  EXPECT_TRUE(is_webm(h.audio[0].second));
  EXPECT_TRUE(is_webm(whole));
  // Whatever was still being recognised came with the stop, not after it.
  size_t before = h.results.size();
  run_until([] { return false; }, 1);
  EXPECT_EQ(h.results.size(), before);
}

TEST(Speech, AnUnreachableAudioServerIsAnAudioCaptureErrorWithNothingLeftOpen) {
  Heard h;
  Options o;
  o.source = "pulsesrc server=unix:/nonexistent/corvane-pulse";
  auto [session, failure] = Session::start(o, listen_into(h));
  ASSERT_FALSE(failure);
  run_until([&] { return h.ends > 0; }, 60);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, "audio-capture");
  EXPECT_EQ(h.ends, 1);
  EXPECT_FALSE(session->active());
}

TEST(Speech, SilenceEndsWithNoSpeech) {
  Heard h;
  Options o;
  o.source = "audiotestsrc wave=silence is-live=true";
  o.no_speech_ms = 2000;
  auto [session, failure] = Session::start(o, listen_into(h));
  ASSERT_FALSE(failure);
  run_until([&] { return h.ends > 0; }, 60);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, "no-speech");
  EXPECT_TRUE(h.results.empty());
}

}  // namespace
}  // namespace corvane::speech

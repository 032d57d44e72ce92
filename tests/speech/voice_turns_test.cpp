// The listening session's pure logic: the voice gate that cuts a channel into
// utterances, the energy detector it falls back on, and the turns that tell when the
// interviewer's question is over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "speech/turns.hpp"
#include "speech/voice_gate.hpp"

namespace corvane::speech {
namespace {

// Frames of 10 ms, written as one character each: '#' voiced, '.' not.
// The result lists each utterance as "[first-last]" frame indices fed to it.
struct Recorder {
  std::string out;
  int first = -1, last = -1;
  void begin() { first = last = -1; }
  void audio(int&& frame) {
    if (first < 0) first = frame;
    last = frame;
  }
  void end() { out += "[" + std::to_string(first) + "-" + std::to_string(last) + "]"; }
};

std::string gate(const std::string& frames, GateOptions o, bool flush = false) {
  VoiceGate<int> g(o);
  Recorder r;
  for (int i = 0; i < int(frames.size()); ++i) g.push(int(i), 10000, frames[size_t(i)] == '#', r);
  if (flush) g.flush(r);
  return r.out;
}

TEST(VoiceGate, CutsUtterancesWithPreRollAndEndSilence) {
  GateOptions o{
      .end_silence_ms = 50, .preroll_ms = 30, .min_voice_ms = 20, .max_utterance_ms = 60000};
  struct Case {
    const char* name;
    std::string frames;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Onset at frame 6 after two voiced frames; three frames of pre-roll before the
      // run; the utterance ends with the fifth silent frame after the voice.
      {"one utterance", "......####........", "[3-14]"},
      {"pre-roll is cut short at the start", ".##.....", "[0-7]"},
      {"a breath shorter than the end silence stays inside", "..###...###.......", "[0-15]"},
      // The second's pre-roll holds only what the first did not take.
      {"two utterances apart", "..##.......##......", "[0-8][9-17]"},
      {"a blip shorter than the onset starts nothing", "....#....#.....", ""},
      {"no voice, no utterance", "..........", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gate(c.frames, o), c.expected) << c.name;
}

TEST(VoiceGate, LongSpeechIsCutAndAnEndingSourceClosesTheUtterance) {
  GateOptions o{.end_silence_ms = 50, .preroll_ms = 0, .min_voice_ms = 20, .max_utterance_ms = 100};
  // Cut after 100 ms; the voice goes on, so the next starts after a fresh onset.
  EXPECT_EQ(gate("##############", o), "[0-9]") << "the second is still open";
  EXPECT_EQ(gate("##############", o, /*flush=*/true), "[0-9][10-13]");
  EXPECT_EQ(gate("....########", GateOptions{.end_silence_ms = 700}, /*flush=*/true), "[0-11]");
}

std::vector<std::int16_t> tone(double dbfs, int ms, int rate = 16000) {
  double amplitude = 32768 * std::pow(10, dbfs / 20) * std::sqrt(2.0);
  std::vector<std::int16_t> s(size_t(rate * ms / 1000));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = std::int16_t(amplitude * std::sin(2 * M_PI * 220 * double(i) / rate));
  return s;
}

// Fraction of 10 ms frames the detector calls voiced.
double voiced_share(EnergyDetector& d, const std::vector<std::int16_t>& s) {
  int voiced = 0, frames = 0;
  for (size_t at = 0; at + 160 <= s.size(); at += 160, ++frames)
    voiced += d.voiced(std::span(s).subspan(at, 160), 16000);
  return frames ? double(voiced) / frames : 0;
}

TEST(EnergyDetector, SpeechAboveTheNoiseFloorIsVoicedNoiseAndSilenceAreNot) {
  EXPECT_NEAR(rms_dbfs(tone(-20, 100)), -20, 0.1);

  EnergyDetector d;
  EXPECT_EQ(voiced_share(d, std::vector<std::int16_t>(16000, 0)), 0) << "digital silence";
  EXPECT_EQ(voiced_share(d, tone(-65, 1000)), 0) << "a quiet hiss";
  // Three seconds of speech: the floor may creep up, but not enough to lose it.
  EXPECT_EQ(voiced_share(d, tone(-25, 3000)), 1);
  EXPECT_EQ(voiced_share(d, tone(-65, 300)), 0) << "back to the hiss at once";

  EnergyDetector fan;
  voiced_share(fan, tone(-35, 1000));
  EXPECT_EQ(voiced_share(fan, tone(-35, 1000)), 0) << "a steady loud noise is the floor";
  EXPECT_GT(voiced_share(fan, tone(-15, 500)), 0.9) << "speech over the fan";

  EnergyDetector quiet;
  voiced_share(quiet, tone(-90, 500));
  EXPECT_EQ(voiced_share(quiet, tone(-55, 500)), 0) << "under the absolute minimum";
}

// A script of what the session tells the tracker; each question asked is noted as
// "id:text" or "id:text^superseded".
struct Script {
  TurnTracker turns{TurnOptions{.continuation_ms = 700}};
  std::vector<std::string> asked;
  void start(Channel c, std::uint64_t id, std::int64_t at) { turns.started(c, id, at); }
  void end(Channel c, std::uint64_t id, std::int64_t at) { turns.ended(c, id, at); }
  void final(Channel c, std::uint64_t id, const std::string& text) {
    if (auto q = turns.finished(c, id, text))
      asked.push_back(std::to_string(q->id) + ":" + q->text +
                      (q->supersedes ? "^" + std::to_string(q->supersedes) : ""));
  }
  // An utterance from its onset to its final text.
  void say(Channel c, std::uint64_t id, std::int64_t from, std::int64_t to, const std::string& t) {
    start(c, id, from);
    end(c, id, to);
    final(c, id, t);
  }
};

constexpr Channel I = Channel::interviewer, U = Channel::user;

TEST(Turns, AFinishedTurnOfThreeWordsOrMoreIsAQuestion) {
  Script s;
  s.say(I, 1, 0, 2000, "tell me about yourself");
  s.say(I, 2, 5000, 6000, "thank you");  // two words: no question
  s.say(U, 3, 7000, 9000, "i led a team of five people");
  EXPECT_EQ(s.asked, (std::vector<std::string>{"1:tell me about yourself"}));
  EXPECT_EQ(word_count("  two\twords \n"), 2u);
}

TEST(Turns, AContinuationWithinThePauseSupersedesTheQuestion) {
  Script s;
  s.say(I, 1, 0, 2000, "tell me about a time");
  s.say(I, 2, 2600, 4000, "you led a team");        // 600 ms after the end: same turn
  s.say(I, 3, 4800, 6000, "and what you learned");  // 800 ms: a new turn
  EXPECT_EQ(s.asked, (std::vector<std::string>{"1:tell me about a time",
                                               "2:tell me about a time you led a team^1",
                                               "3:and what you learned"}));
}

TEST(Turns, TheUserSpeakingEndsTheTurn) {
  Script s;
  s.say(I, 1, 0, 2000, "why do you want this job");
  s.say(U, 2, 2100, 2400, "well");
  s.say(I, 3, 2600, 4000, "take your time please");
  EXPECT_EQ(s.asked,
            (std::vector<std::string>{"1:why do you want this job", "2:take your time please"}));
}

TEST(Turns, LateFinalsWaitForTheWholeTurn) {
  Script s;
  // The continuation begins before the recogniser has said its last on the first part.
  s.start(I, 1, 0);
  s.end(I, 1, 2000);
  s.start(I, 2, 2300);
  s.final(I, 1, "tell me about");
  EXPECT_TRUE(s.asked.empty()) << "the interviewer is still speaking";
  s.end(I, 2, 3500);
  s.final(I, 2, "your last project");
  // Two words, then two more: one question of four words, superseding nothing.
  EXPECT_EQ(s.asked, (std::vector<std::string>{"1:tell me about your last project"}));
}

TEST(Turns, AContinuationWithoutWordsChangesNothing) {
  Script s;
  s.say(I, 1, 0, 2000, "what are your strengths");
  s.say(I, 2, 2500, 3000, "");  // a cough
  s.say(U, 3, 3500, 5000, "i am patient");
  EXPECT_EQ(s.asked, (std::vector<std::string>{"1:what are your strengths"}));
}

}  // namespace
}  // namespace corvane::speech

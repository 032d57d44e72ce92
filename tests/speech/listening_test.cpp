// Live listening on a real, private PulseAudio: the call is what plays into the
// default output (a null sink), the user is a pipe source fed in real time.
// What is judged is the plumbing (channels apart, utterances and their audio,
// following the default output, failures, release), not how well the offline
// recogniser understands synthetic speech: a few words are enough, and a sentence
// may be said twice when nothing was heard the first time.
#include "speech/listening.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "private_pulse.hpp"
#include "speech/sound_server.hpp"

namespace corvane::speech {
namespace {

using corvane::testing::Mic;
using corvane::testing::PrivatePulse;
using corvane::testing::speak;
using State = ChannelStatus::State;

constexpr const char* kQuestion = "Tell me about a time you led a team";
constexpr const char* kAnswer = "I managed the move of our billing system to a new database";

// Runs the default main context until `done` or the deadline (generous: the machine
// is shared and the recognisers take a while to load).
bool run_until(const std::function<bool()>& done, int seconds = 90) {
  gint64 end = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  return done();
}

struct Heard {
  std::vector<ChannelStatus> statuses;
  std::vector<Utterance> utterances;
  std::map<std::uint64_t, std::vector<std::uint8_t>> audio;
  std::map<std::uint64_t, Channel> audio_channel;
  std::vector<Question> questions;
  std::map<Channel, double> loudest;
  size_t events = 0;

  ListenListener listener() {
    return {
        [this](const ChannelStatus& s) {
          ++events;
          statuses.push_back(s);
        },
        [this](const Utterance& u) {
          ++events;
          utterances.push_back(u);
        },
        [this](Channel c, std::uint64_t id, std::vector<std::uint8_t> webm) {
          ++events;
          audio[id] = std::move(webm);
          audio_channel[id] = c;
        },
        [this](const Question& q) {
          ++events;
          questions.push_back(q);
        },
        [this](Channel c, double level) {
          ++events;
          loudest[c] = std::max(loudest[c], level);
        },
    };
  }

  const ChannelStatus* status(Channel c) const {
    for (auto it = statuses.rbegin(); it != statuses.rend(); ++it)
      if (it->channel == c) return &*it;
    return nullptr;
  }
  bool in(Channel c, State s, const std::string& source = "") const {
    const ChannelStatus* st = status(c);
    return st && st->state == s && (source.empty() || st->source == source);
  }
  std::vector<Utterance> finals(Channel c) const {
    std::vector<Utterance> out;
    for (const auto& u : utterances)
      if (u.channel == c && u.phase == Utterance::Phase::final) out.push_back(u);
    return out;
  }
  size_t words(Channel c) const {
    size_t n = 0;
    for (const auto& u : finals(c)) n += word_count(u.text);
    return n;
  }
  std::string describe() const {
    std::ostringstream o;
    for (const auto& s : statuses)
      o << "status " << channel_name(s.channel) << " " << int(s.state) << " " << s.source << " "
        << (s.failure ? s.failure->code + ": " + s.failure->message : "") << "\n";
    for (const auto& u : utterances)
      o << "utterance " << u.id << " " << channel_name(u.channel) << " " << int(u.phase) << " '"
        << u.text << "'\n";
    return o.str();
  }
};

class Listening : public ::testing::Test {
 protected:
  std::unique_ptr<ListeningSession> start(ListenOptions options) {
    auto [session, failure] = ListeningSession::start(options, heard.listener());
    EXPECT_FALSE(failure) << failure->code << ": " << failure->message;
    return std::move(session);
  }
  [[nodiscard]] bool wait_for(Channel c, State s, const std::string& source = "") {
    if (run_until([&] { return heard.in(c, s, source); })) return true;
    ADD_FAILURE() << "waiting for " << channel_name(c) << " to be " << int(s) << " " << source
                  << "\n"
                  << heard.describe() << pulse.log();
    return false;
  }
  // Says the question into a sink until the interviewer's channel has recognised a
  // word (twice at most).
  void ask(const std::string& sink = "speaker") {
    for (int attempt = 0; attempt < 2 && heard.words(Channel::interviewer) == 0; ++attempt) {
      size_t before = heard.finals(Channel::interviewer).size();
      pulse.play(speak(kQuestion).wav, sink);
      run_until([&] { return heard.finals(Channel::interviewer).size() > before; }, 30);
    }
    ASSERT_GT(heard.words(Channel::interviewer), 0u) << heard.describe();
  }
  void stop_and_check_release(std::unique_ptr<ListeningSession>& session) {
    session->stop();
    size_t events = heard.events;
    run_until([] { return false; }, 1);
    EXPECT_EQ(heard.events, events) << "nothing is reported after stop";
    EXPECT_EQ(pulse.source_outputs(), 0) << "every stream is released";
    session.reset();
  }

  PrivatePulse pulse;
  Heard heard;
};

class BothChannels : public Listening, public ::testing::WithParamInterface<VoiceDetector> {};

TEST_P(BothChannels, EachSideIsHeardOnItsOwnChannel) {
  Mic mic(pulse.dir() / "mic.fifo");
  ListenOptions o;
  o.detector = GetParam();
  auto session = start(o);
  ASSERT_TRUE(wait_for(Channel::interviewer, State::listening, "speaker.monitor"));
  ASSERT_TRUE(wait_for(Channel::user, State::listening, "mic"));
  EXPECT_EQ(pulse.source_outputs(), 2);

  ask();
  Utterance said = heard.finals(Channel::interviewer).back();
  EXPECT_TRUE(heard.finals(Channel::user).empty()) << "the call is not the user\n"
                                                   << heard.describe();
  // Each utterance goes speaking -> ended -> final, and its audio follows as a WebM file.
  std::vector<Utterance::Phase> phases;
  for (const auto& u : heard.utterances)
    if (u.id == said.id) phases.push_back(u.phase);
  ASSERT_GE(phases.size(), 3u);
  EXPECT_EQ(phases.front(), Utterance::Phase::speaking);
  EXPECT_EQ(phases[phases.size() - 2], Utterance::Phase::ended);
  EXPECT_GT(said.ended_ms, said.started_ms);
  ASSERT_TRUE(run_until([&] { return heard.audio.count(said.id) > 0; }, 30));
  const auto& webm = heard.audio[said.id];
  ASSERT_GT(webm.size(), 1000u);
  EXPECT_EQ((std::vector<std::uint8_t>(webm.begin(), webm.begin() + 4)),
            (std::vector<std::uint8_t>{0x1A, 0x45, 0xDF, 0xA3}));
  EXPECT_EQ(heard.audio_channel[said.id], Channel::interviewer);
  // The question is the recognised turn, when the recogniser made three words of it.
  if (word_count(said.text) >= 3) {
    ASSERT_EQ(heard.questions.size(), 1u) << heard.describe();
    EXPECT_EQ(heard.questions[0].text, said.text);
  }
  EXPECT_GT(heard.loudest[Channel::interviewer], 0.3);

  size_t questions = heard.questions.size();
  size_t interviewer_utterances = 0;
  for (const auto& u : heard.utterances)
    interviewer_utterances += u.channel == Channel::interviewer;
  for (int attempt = 0; attempt < 2 && heard.words(Channel::user) == 0; ++attempt) {
    size_t before = heard.finals(Channel::user).size();
    mic.say(speak(kAnswer).samples);
    run_until([&] { return heard.finals(Channel::user).size() > before; }, 30);
  }
  EXPECT_GT(heard.words(Channel::user), 0u) << heard.describe();
  size_t after = 0;
  for (const auto& u : heard.utterances) after += u.channel == Channel::interviewer;
  EXPECT_EQ(after, interviewer_utterances) << "the user is not the call";
  EXPECT_EQ(heard.questions.size(), questions) << "the user asks no questions";
  EXPECT_GT(heard.loudest[Channel::user], 0.3);

  stop_and_check_release(session);
}

INSTANTIATE_TEST_SUITE_P(Detectors, BothChannels,
                         ::testing::Values(VoiceDetector::webrtc, VoiceDetector::energy),
                         [](const auto& param) {
                           return param.param == VoiceDetector::webrtc ? "WebRtc" : "Energy";
                         });

TEST_F(Listening, FollowsTheDefaultOutputWhenItChanges) {
  ListenOptions o;
  o.transcribe_user = false;
  auto session = start(o);
  ASSERT_TRUE(wait_for(Channel::interviewer, State::listening, "speaker.monitor"));

  // A headset is plugged in mid-call and becomes the default output.
  pulse.pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=16000", "channels=1"});
  pulse.pactl({"set-default-sink", "headset"});
  ASSERT_TRUE(wait_for(Channel::interviewer, State::listening, "headset.monitor"));
  EXPECT_EQ(pulse.source_outputs(), 1) << "the old monitor's stream is gone";
  ask("headset");

  stop_and_check_release(session);
}

TEST_F(Listening, AnOutputWithoutMonitorOrDigitalSilenceIsACallAudioFailure) {
  ListenOptions o;
  o.transcribe_user = false;
  o.silence_limit_ms = 1500;
  auto session = start(o);
  ASSERT_TRUE(wait_for(Channel::interviewer, State::listening, "speaker.monitor"));

  // Nothing plays: the monitor carries only zeros.
  ASSERT_TRUE(wait_for(Channel::interviewer, State::failed));
  auto* silent = heard.status(Channel::interviewer);
  EXPECT_EQ(silent->failure->code, "call-audio");
  EXPECT_NE(silent->failure->message.find("\"Speakers\" has played only digital silence"),
            std::string::npos)
      << silent->failure->message;
  pulse.play(speak(kQuestion).wav);
  ASSERT_TRUE(wait_for(Channel::interviewer, State::listening, "speaker.monitor"));

  // The only output goes away: no monitor to hear, and never the microphone instead.
  std::istringstream modules(pulse.pactl({"list", "short", "modules"}));
  for (std::string line; std::getline(modules, line);)
    if (line.find("module-null-sink") != std::string::npos)
      pulse.pactl({"unload-module", line.substr(0, line.find('\t'))});
  ASSERT_TRUE(wait_for(Channel::interviewer, State::failed));
  auto* gone = heard.status(Channel::interviewer);
  EXPECT_EQ(gone->failure->code, "call-audio");
  EXPECT_EQ(gone->failure->message.rfind("Corvane cannot hear the call's audio: ", 0), 0u)
      << gone->failure->message;
  EXPECT_EQ(pulse.source_outputs(), 0) << "nothing else is recorded in its place";

  // It comes back by itself with an output.
  pulse.pactl({"load-module", "module-null-sink", "sink_name=speaker", "rate=16000", "channels=1"});
  pulse.pactl({"set-default-sink", "speaker"});
  ASSERT_TRUE(wait_for(Channel::interviewer, State::listening, "speaker.monitor"));

  stop_and_check_release(session);
}

TEST_F(Listening, ALostSoundServerIsACallAudioFailureAndStopStillWorks) {
  Mic mic(pulse.dir() / "mic.fifo");
  auto session = start(ListenOptions{});
  ASSERT_TRUE(wait_for(Channel::interviewer, State::listening, "speaker.monitor"));
  ASSERT_TRUE(wait_for(Channel::user, State::listening, "mic"));

  pulse.kill();
  ASSERT_TRUE(wait_for(Channel::interviewer, State::failed));
  EXPECT_EQ(heard.status(Channel::interviewer)->failure->code, "call-audio");
  ASSERT_TRUE(wait_for(Channel::user, State::failed));
  EXPECT_EQ(heard.status(Channel::user)->failure->code, "audio-capture");
  gint64 before = g_get_monotonic_time();
  session.reset();
  EXPECT_LT(g_get_monotonic_time() - before, 5 * G_USEC_PER_SEC) << "stop does not wait";

  // Starting with no server at all says the same, at once.
  Heard none;
  auto [again, failure] = ListeningSession::start(ListenOptions{}, none.listener());
  ASSERT_FALSE(failure);
  ASSERT_TRUE(run_until([&] { return none.in(Channel::interviewer, State::failed); }, 30))
      << none.describe();
  EXPECT_NE(none.status(Channel::interviewer)->failure->message.find("no sound server"),
            std::string::npos)
      << none.describe();
  again->stop();
}

TEST_F(Listening, PickersListMonitorsAndMicrophonesApartAndOnlyAMonitorIsTheCall) {
  auto sources = list_audio_sources();
  ASSERT_TRUE(sources) << sources.error();
  ASSERT_EQ(sources->monitors.size(), 1u);
  EXPECT_EQ(sources->monitors[0].name, "speaker.monitor");
  EXPECT_FALSE(sources->monitors[0].description.empty());
  ASSERT_EQ(sources->microphones.size(), 1u);
  EXPECT_EQ(sources->microphones[0].name, "mic");
  EXPECT_EQ(sources->default_monitor, "speaker.monitor");
  EXPECT_EQ(sources->default_microphone, "mic");

  // A microphone chosen as the call's audio would pass the user off as the interviewer.
  ListenOptions o;
  o.call_source = "mic";
  o.transcribe_user = false;
  auto session = start(o);
  ASSERT_TRUE(wait_for(Channel::interviewer, State::failed));
  EXPECT_EQ(heard.status(Channel::interviewer)->failure->code, "call-audio");
  EXPECT_EQ(pulse.source_outputs(), 0);
  stop_and_check_release(session);

  pulse.kill();
  auto none = list_audio_sources(2000);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("no sound server"), std::string::npos) << none.error();
}

TEST_F(Listening, StopWhileStartingLeavesNothingOpen) {
  // The recognisers are still loading and no stream is open yet.
  auto session = start(ListenOptions{});
  stop_and_check_release(session);
  EXPECT_EQ(heard.events, 0u) << heard.describe();
}

}  // namespace
}  // namespace corvane::speech

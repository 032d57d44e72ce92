// When the interviewer has asked a question: the utterances of a listening session's
// two channels grouped into interviewer turns. A turn is the run of interviewer
// utterances until the user speaks, or until the interviewer stays silent for longer
// than the continuation pause after an utterance ended; a finished turn of enough
// words is a question. A continuation (the interviewer speaks again within the pause,
// a long question with a breath in it) makes the whole turn a new question that
// supersedes the one asked before. Pure logic, fed in the order things happened.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::speech {

enum class Channel { interviewer, user };
std::string_view channel_name(Channel c);  // "interviewer" or "user"

struct TurnOptions {
  // An interviewer utterance that starts this soon after the previous one ended
  // continues its turn (the utterance itself ended after the end-of-speech pause).
  unsigned continuation_ms = 700;
  std::size_t min_words = 3;
};

struct Question {
  std::uint64_t id = 0;  // 1, 2, ... in the order asked
  std::string text;
  // The question of the same turn asked before (its answer is to be dropped); 0 if none.
  std::uint64_t supersedes = 0;
};

class TurnTracker {
 public:
  explicit TurnTracker(TurnOptions options) : o_(options) {}

  // Times are milliseconds on one clock; `ended` is when the utterance's end was known.
  void started(Channel channel, std::uint64_t utterance, std::int64_t at_ms);
  void ended(Channel channel, std::uint64_t utterance, std::int64_t at_ms);
  // The recogniser's last word on an utterance; may come after later utterances began.
  std::optional<Question> finished(Channel channel, std::uint64_t utterance, std::string text);

 private:
  struct Part {
    std::uint64_t utterance;
    bool ended = false, final = false;
    std::string text;
  };
  struct Turn {
    std::vector<Part> parts;
    std::int64_t last_end_ms = 0;
    bool closed = false;  // the user spoke: no continuation
    std::uint64_t question = 0;
    std::string asked;
  };
  Turn* turn_of(std::uint64_t utterance);
  std::optional<Question> settle(Turn& turn);

  TurnOptions o_;
  std::deque<Turn> turns_;  // the newest last; older ones only while a final is awaited
  std::uint64_t next_question_ = 1;
};

std::size_t word_count(std::string_view text);

}  // namespace corvane::speech

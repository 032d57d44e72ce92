/*
 * Groups utterances into interviewer turns and raises a question when a turn is complete and long
 * enough. A start opens a turn or extends the newest, an end stamps the time the pause is measured
 * from, and the final words are stored before settle decides whether there is something to ask.
 * The user's channel contributes no text; its start merely closes the newest turn. Utterances are
 * found by number, and final words for an unknown one are ignored.
 */
#include "speech/turns.hpp"

#include <algorithm>

namespace corvane::speech {

std::string_view channel_name(Channel c) {
  return c == Channel::interviewer ? "interviewer" : "user";
}

// Counts the steps from space to non-space, so a run of several spaces still separates just two
// words.
std::size_t word_count(std::string_view text) {
  std::size_t n = 0;
  bool in_word = false;
  for (char ch : text) {
    bool space = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

TurnTracker::Turn* TurnTracker::turn_of(std::uint64_t utterance) {
  for (auto& t : turns_)
    for (auto& p : t.parts)
      if (p.utterance == utterance) return &t;
  return nullptr;
}

void TurnTracker::started(Channel channel, std::uint64_t utterance, std::int64_t at_ms) {
  if (channel == Channel::user) {
    if (!turns_.empty()) turns_.back().closed = true;
    return;
  }
  if (!turns_.empty()) {
    Turn& last = turns_.back();
    bool open =
        std::any_of(last.parts.begin(), last.parts.end(), [](const Part& p) { return !p.ended; });
    // An unfinished part keeps the turn open even after the user spoke. Otherwise the gap counts:
    // with an end at 5000 and a 700 ms limit, a start at 5700 continues the turn and one at 5701
    // does not.
    if (open || (!last.closed && at_ms - last.last_end_ms <= std::int64_t{o_.continuation_ms})) {
      last.parts.push_back(Part{utterance, false, false, {}});
      return;
    }
  }
  Turn fresh;
  fresh.parts.push_back(Part{utterance, false, false, {}});
  turns_.push_back(std::move(fresh));
  // Older turns stay only while their last words are awaited.
  while (turns_.size() > 1 && std::all_of(turns_.front().parts.begin(), turns_.front().parts.end(),
                                          [](const Part& p) { return p.final; }))
    turns_.pop_front();
}

void TurnTracker::ended(Channel channel, std::uint64_t utterance, std::int64_t at_ms) {
  if (channel == Channel::user) return;
  if (Turn* t = turn_of(utterance)) {
    for (auto& p : t->parts)
      if (p.utterance == utterance) p.ended = true;
    t->last_end_ms = std::max(t->last_end_ms, at_ms);
  }
}

std::optional<Question> TurnTracker::finished(Channel channel, std::uint64_t utterance,
                                              std::string text) {
  if (channel == Channel::user) return std::nullopt;
  Turn* t = turn_of(utterance);
  if (!t) return std::nullopt;
  for (auto& p : t->parts)
    if (p.utterance == utterance) {
      p.ended = p.final = true;
      p.text = std::move(text);
    }
  return settle(*t);
}

std::optional<Question> TurnTracker::settle(Turn& turn) {
  std::string whole;
  for (const auto& p : turn.parts) {
    if (!p.final) return std::nullopt;  // the interviewer is still speaking, or words are due
    if (word_count(p.text) == 0) continue;
    if (!whole.empty()) whole += ' ';
    whole += p.text;
  }
  // A continuation that yielded no words leaves the text as it was asked, so it raises nothing
  // new.
  if (word_count(whole) < o_.min_words || whole == turn.asked) return std::nullopt;
  // If question 1 was asked and the turn then grows, this gives question 2 superseding 1.
  Question q{next_question_++, whole, turn.question};
  turn.question = q.id;
  turn.asked = std::move(whole);
  return q;
}

}  // namespace corvane::speech

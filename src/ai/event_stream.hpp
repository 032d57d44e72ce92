// Incremental decoding of the providers' server-sent event streams. The body
// arrives in pieces of any size; a line is decoded as soon as its line feed is in,
// so each fragment can reach the page while the rest of the answer is on its way.
// This module knows nothing of the network: tests and the fuzzer feed it bytes.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ai {

// What the channel receives when Anthropic starts a web search. Not part of the answer.
inline constexpr std::string_view kSearchNotice = "\n\n*Searching the web...*\n\n";

// A line longer than this is not an event any provider sends; assembling it
// further would only grow memory.
inline constexpr std::size_t kMaxLineBytes = 16u << 20;
inline constexpr std::string_view kLineTooLarge = "response too large";

// Cuts a byte stream into lines at line feeds, dropping a carriage return that
// stands right before one, whatever the chunk boundaries.
class LineSplitter {
 public:
  // Calls on_line(std::string_view) for each line `chunk` completes, in order,
  // until on_line returns false; then returns false itself.
  template <class OnLine>
  bool feed(std::string_view chunk, OnLine&& on_line) {
    while (!chunk.empty()) {
      const auto lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        pending_.append(chunk);
        return true;
      }
      std::string_view line;
      if (pending_.empty()) {
        line = chunk.substr(0, lf);
      } else {
        pending_.append(chunk.substr(0, lf));
        line = pending_;
      }
      chunk.remove_prefix(lf + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      const bool go_on = on_line(line);
      pending_.clear();
      if (!go_on) return false;
    }
    return true;
  }

  // The text after the last line feed, if any (a body need not end with one).
  std::optional<std::string> take_rest();
  // Bytes of the line still being assembled.
  std::size_t pending_size() const { return pending_.size(); }

 private:
  std::string pending_;
};

// The shared skeleton of the three decoders: line cutting, the "data: " prefix, the
// answer text and the outcome. Each provider supplies its payload rules.
class EventDecoder {
 public:
  using Sink = std::function<void(const std::string& fragment)>;

  explicit EventDecoder(Sink sink) : sink_(std::move(sink)) {}
  virtual ~EventDecoder() = default;
  EventDecoder(const EventDecoder&) = delete;
  EventDecoder& operator=(const EventDecoder&) = delete;

  // Decodes every line `chunk` completes. Returns false once the stream has ended
  // (end marker or error event): the rest of the body no longer matters.
  bool feed(std::string_view chunk);
  // The body is complete: decodes a last line that had no line feed.
  void finish();

  bool ended() const { return ended_; }
  // How many events have come in whole (data lines closed by their blank line, or
  // by the end of the body): the stream's sign of life. A stray line is none.
  std::size_t events() const { return events_; }
  // Every fragment so far, in order (notices excluded).
  const std::string& answer() const { return answer_; }
  // The detail of an error event, when one ended the stream.
  const std::optional<std::string>& error() const { return error_; }

 protected:
  // One payload (the line after "data: "), not yet parsed.
  virtual void on_payload(std::string_view payload) = 0;

  // Appends to the answer, then sends to the sink.
  void fragment(const std::string& text);
  // Sends to the sink without adding to the answer.
  void notice(std::string_view text);
  void fail(std::string detail);
  void end() { ended_ = true; }

 private:
  bool on_line(std::string_view line);
  void deliver(const std::string& text);

  Sink sink_;
  LineSplitter lines_;
  std::string answer_;
  std::optional<std::string> error_;
  bool ended_ = false;
  bool event_open_ = false;  // a data line came since the last blank line
  std::size_t events_ = 0;
};

// "[DONE]" ends; "content_block_delta" text deltas are fragments; a server tool use
// start sends the search notice; an "error" event with an error fails.
class AnthropicDecoder final : public EventDecoder {
 public:
  using EventDecoder::EventDecoder;

 protected:
  void on_payload(std::string_view payload) override;
};

// "[DONE]" ends; choices[0].delta.content is a fragment; an "error" key fails.
class OpenAiDecoder final : public EventDecoder {
 public:
  using EventDecoder::EventDecoder;

 protected:
  void on_payload(std::string_view payload) override;
};

// No end marker; every text of candidates[0].content.parts is a fragment; an
// "error" key fails; a blank payload is skipped.
class GeminiDecoder final : public EventDecoder {
 public:
  using EventDecoder::EventDecoder;

 protected:
  void on_payload(std::string_view payload) override;
};

}  // namespace corvane::ai

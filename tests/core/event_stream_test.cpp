#include "ai/event_stream.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/testkit.hpp"
#include "text/unicode.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

enum class Kind { Anthropic, OpenAi, Gemini };

std::unique_ptr<ai::EventDecoder> make_decoder(Kind kind, ai::EventDecoder::Sink sink) {
  switch (kind) {
    case Kind::Anthropic:
      return std::make_unique<ai::AnthropicDecoder>(std::move(sink));
    case Kind::OpenAi:
      return std::make_unique<ai::OpenAiDecoder>(std::move(sink));
    case Kind::Gemini:
      return std::make_unique<ai::GeminiDecoder>(std::move(sink));
  }
  return nullptr;
}

struct Decoded {
  std::vector<std::string> fragments;  // everything the sink received, notices included
  std::string answer;
  std::optional<std::string> error;
  bool ended = false;
  bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  os << "fragments:";
  for (const auto& f : d.fragments) os << " [" << f << "]";
  return os << " answer: [" << d.answer << "] error: [" << d.error.value_or("-") << "]";
}

Decoded decode_chunks(Kind kind, const std::vector<std::string_view>& chunks) {
  Decoded out;
  auto decoder = make_decoder(kind, [&](const std::string& f) { out.fragments.push_back(f); });
  for (auto c : chunks)
    if (!decoder->feed(c)) break;
  decoder->finish();
  out.answer = decoder->answer();
  out.error = decoder->error();
  out.ended = decoder->ended();
  return out;
}

Decoded decode(Kind kind, std::string_view body) { return decode_chunks(kind, {body}); }

std::string sse(const std::string& name) { return read_file(fixture_path("sse/" + name)); }

struct Recording {
  const char* file;
  Kind kind;
  size_t fragments;  // sink deliveries, notices included
  size_t notices;
  size_t answer_bytes;
  std::string answer_start;
  std::string answer_end;
  std::optional<std::string> error;
};

const std::vector<Recording>& recordings() {
  static const std::vector<Recording> all = {
      {"anthropic-sdk-python__basic_response.txt",
       Kind::Anthropic,
       3,
       0,
       12,
       "Hello there!",
       "Hello there!",
       {}},
      {"anthropic-sdk-python__tool_use_response.txt",
       Kind::Anthropic,
       2,
       0,
       48,
       "I'll check the current weather in Paris for you.",
       "for you.",
       {}},
      {"anthropic-sdk-python__server_tool_use_response.txt",
       Kind::Anthropic,
       2,
       1,
       23,
       "Let me search for that.",
       "that.",
       {}},
      {"anthropic-sdk-python__server_tool_result_response.txt",
       Kind::Anthropic,
       1,
       1,
       0,
       "",
       "",
       {}},
      {"pydantic-ai__anthropic_text_simple.sse", Kind::Anthropic, 1, 0, 1, "2", "2", {}},
      {"pydantic-ai__anthropic_web_search_thinking_citations.sse",
       Kind::Anthropic,
       35,
       2,
       1346,
       "Based on the search results, I can see that the information is a bit dated",
       "It's shaping up to be a pleasant day in San Francisco!",
       {}},
      {"pydantic-ai__openai_chat_text.sse",
       Kind::OpenAi,
       9,
       0,
       37,
       "The capital of Mexico is Mexico City.",
       "City.",
       {}},
      {"pydantic-ai__openai_chat_tool_calls.1.sse", Kind::OpenAi, 0, 0, 0, "", "", {}},
      {"pydantic-ai__openai_chat_tool_calls.2.sse",
       Kind::OpenAi,
       9,
       0,
       32,
       "The capital of the UK is London.",
       "London.",
       {}},
      {"pydantic-ai__openrouter_chat_comments_inband_error.sse", Kind::OpenAi, 4, 0, 0, "", "",
       "Token limit reached"},
      {"pydantic-ai__groq_chat_midstream_error_event.1.sse", Kind::OpenAi, 2, 0, 5, "maybe",
       "maybe", "Tool choice is required, but model did not call a tool"},
      {"pydantic-ai__groq_chat_midstream_error_event.2.sse", Kind::OpenAi, 1, 0, 0, "", "", {}},
      {"pydantic-ai__gemini_text_simple.sse",
       Kind::Gemini,
       3,
       0,
       32,
       "The capital of France is Paris.\n",
       "Paris.\n",
       {}},
      {"pydantic-ai__gemini_web_search_grounding.sse",
       Kind::Gemini,
       10,
       0,
       932,
       "### Weather in San Francisco is Mild and Partly Cloudy Today\n\n**San Francisco, CA**",
       "The chance of rain remains low throughout the day.",
       {}},
  };
  return all;
}

// Byte ranges [start, end) of the first `count` lines that each give a fragment, a
// notice or an error on their own, line feed included.
std::vector<std::pair<size_t, size_t>> telling_lines(Kind kind, const std::string& body,
                                                     size_t count) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t start = 0; start < body.size() && out.size() < count;) {
    size_t lf = body.find('\n', start);
    size_t end = lf == std::string::npos ? body.size() : lf + 1;
    auto alone = decode(kind, std::string_view(body).substr(start, end - start));
    if (!alone.fragments.empty() || alone.error) out.emplace_back(start, end);
    start = end;
  }
  return out;
}

TEST(EventStream, RecordingsDecodeToTheirAnswers) {
  for (const auto& r : recordings()) {
    SCOPED_TRACE(r.file);
    auto d = decode(r.kind, sse(r.file));
    EXPECT_EQ(d.fragments.size(), r.fragments);
    EXPECT_EQ(std::count(d.fragments.begin(), d.fragments.end(), std::string(ai::kSearchNotice)),
              static_cast<long>(r.notices));
    EXPECT_EQ(d.answer.size(), r.answer_bytes);
    EXPECT_TRUE(d.answer.starts_with(r.answer_start)) << d.answer;
    EXPECT_TRUE(d.answer.ends_with(r.answer_end)) << d.answer;
    EXPECT_EQ(d.error, r.error);
    // The answer is exactly the fragments without the notices.
    std::string joined;
    for (const auto& f : d.fragments)
      if (f != ai::kSearchNotice) joined += f;
    EXPECT_EQ(joined, d.answer);
  }
}

TEST(EventStream, ChunkBoundariesDoNotChangeTheOutcome) {
  for (const auto& r : recordings()) {
    SCOPED_TRACE(r.file);
    const std::string body = sse(r.file);
    const Decoded whole = decode(r.kind, body);

    // One byte at a time through the whole recording.
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < body.size(); ++i) bytes.push_back(std::string_view(body).substr(i, 1));
    EXPECT_EQ(decode_chunks(r.kind, bytes), whole);

    // Every split point inside the first lines that carry something, together with
    // the line after each (so CR, LF and the next line's start are crossed too),
    // compared with the same two lines fed whole.
    auto lines = telling_lines(r.kind, body, 3);
    if (whole.fragments.size() + (whole.error ? 1 : 0) > 0) {
      ASSERT_FALSE(lines.empty());
    }
    for (const auto& [start, end] : lines) {
      size_t next_end = body.find('\n', end);
      next_end = next_end == std::string::npos ? body.size() : next_end + 1;
      const std::string_view pair = std::string_view(body).substr(start, next_end - start);
      const Decoded reference = decode(r.kind, pair);
      for (size_t p = 0; p <= pair.size(); ++p) {
        auto split = decode_chunks(r.kind, {pair.substr(0, p), pair.substr(p)});
        ASSERT_EQ(split, reference) << "split at byte " << start + p;
      }
    }
  }
}

TEST(EventStream, RulesForEachProvider) {
  const std::string notice(ai::kSearchNotice);
  struct Case {
    const char* what;
    Kind kind;
    std::string body;
    std::vector<std::string> fragments;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"event lines are ignored",
       Kind::Anthropic,
       "event: content_block_delta\ndata: "
       "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}}\n\n",
       {"Hi"},
       {}},
      {"anthropic delta types",
       Kind::Anthropic,
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":5,\"text\":\"b\"}}\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"\",\"text\":\"c\"}}\n"
       "data: "
       "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"thinking_delta\",\"text\":\"x\"}}\n"
       "data: "
       "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"input_json_delta\",\"text\":\"y\"}}"
       "\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":7}}\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":\"z\"}\n"
       "data: "
       "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"d\"}}\n",
       {"a", "b", "c", "d"},
       {}},
      {"anthropic end marker stops decoding",
       Kind::Anthropic,
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\ndata: [DONE]\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"late\"}}\n",
       {"a"},
       {}},
      {"one notice per server tool use",
       Kind::Anthropic,
       "data: {\"type\":\"content_block_start\",\"content_block\":{\"type\":\"server_tool_use\"}}\n"
       "data: {\"type\":\"content_block_start\",\"content_block\":{\"type\":\"text\"}}\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\n"
       "data: "
       "{\"type\":\"content_block_start\",\"content_block\":{\"type\":\"server_tool_use\"}}\n",
       {notice, "a", notice},
       {}},
      {"anthropic error with a message",
       Kind::Anthropic,
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\n"
       "event: error\ndata: "
       "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"late\"}}\n",
       {"a"},
       "Overloaded"},
      {"anthropic error without a message",
       Kind::Anthropic,
       "data: {\"type\":\"error\",\"error\":{\"message\":42}}\n",
       {},
       "Unknown API error"},
      {"anthropic error type without an error is skipped",
       Kind::Anthropic,
       "data: {\"type\":\"error\"}\ndata: "
       "{\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\n",
       {"a"},
       {}},
      {"invalid JSON is skipped",
       Kind::Anthropic,
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"te\ndata: \ndata: [1,2\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"ok\"}}\n",
       {"ok"},
       {}},
      {"prefix must be exactly 'data: '",
       Kind::OpenAi,
       "data:{\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
       "Data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n"
       " data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n"
       "data:  {\"choices\":[{\"delta\":{\"content\":\"d\"}}]}\n"
       ": comment\n",
       {"d"},
       {}},
      {"openai null content and empty choices send nothing",
       Kind::OpenAi,
       "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n"
       "data: {\"choices\":[]}\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"delta\":{\"content\":\"second "
       "choice\"}}]}\n",
       {"a"},
       {}},
      {"openai end marker then more lines",
       Kind::OpenAi,
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\ndata: [DONE]\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n"
       "data: {\"error\":{\"message\":\"late\"}}\n",
       {"a"},
       {}},
      {"openai fragment then error in the same object",
       Kind::OpenAi,
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}],\"error\":{\"message\":\"boom\"}}\n",
       {"a"},
       "boom"},
      {"openai error without a message",
       Kind::OpenAi,
       "data: {\"error\":null}\n",
       {},
       "Unknown OpenAI error"},
      {"gemini blank payloads are skipped",
       Kind::Gemini,
       "data:    \ndata: \ndata: \t\n"
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]}\n",
       {"a"},
       {}},
      {"gemini sends every text part",
       Kind::Gemini,
       "data: "
       "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"},{\"inlineData\":{}},{\"text\":"
       "\"b\"}]}}]}\n",
       {"a", "b"},
       {}},
      {"gemini has no end marker",
       Kind::Gemini,
       "data: [DONE]\ndata: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]}\n",
       {"a"},
       {}},
      {"gemini error",
       Kind::Gemini,
       "data: {\"error\":{\"code\":429,\"message\":\"Resource exhausted\"}}\n",
       {},
       "Resource exhausted"},
      {"gemini error without a message",
       Kind::Gemini,
       "data: {\"error\":\"x\"}\n",
       {},
       "Unknown Gemini error"},
      {"CRLF, a lone CR and a last line without a line feed",
       Kind::OpenAi,
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\\r\"}}]}\r\n\r\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\r"
       "data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\r\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"d\"}}]}",
       {"a\r", "d"},
       {}},
      {"an end marker ending in CRLF",
       Kind::Anthropic,
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\r\ndata: [DONE]\r\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"late\"}}\r\n",
       {"a"},
       {}},
      {"bytes that are not UTF-8 become U+FFFD",
       Kind::OpenAi,
       "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3\"}}]}\n",
       {"caf\xEF\xBF\xBD"},
       {}},
      {"no data line at all", Kind::Anthropic, "event: ping\n\n: keep-alive\n", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = decode(c.kind, c.body);
    EXPECT_EQ(d.fragments, c.fragments);
    EXPECT_EQ(d.error, c.error);
    std::string answer;
    for (const auto& f : c.fragments)
      if (f != notice) answer += f;
    EXPECT_EQ(d.answer, answer);
  }
}

TEST(EventStream, FeedReportsTheEndSoTheRestNeedNotBeRead) {
  std::vector<std::string> got;
  ai::OpenAiDecoder d([&](const std::string& f) { got.push_back(f); });
  EXPECT_TRUE(d.feed("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"));
  EXPECT_FALSE(d.feed("data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n"));
  EXPECT_FALSE(d.feed("data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n"));
  d.finish();
  EXPECT_EQ(got, std::vector<std::string>{"a"});
  EXPECT_TRUE(d.ended());

  ai::GeminiDecoder g(nullptr);
  EXPECT_FALSE(g.feed("data: {\"error\":{\"message\":\"quota\"}}\n"));
  EXPECT_EQ(g.error(), "quota");
}

TEST(EventStream, AFragmentThatCannotBeDeliveredIsDropped) {
  int calls = 0;
  ai::AnthropicDecoder d([&](const std::string&) {
    ++calls;
    throw std::runtime_error("page gone");
  });
  d.feed(
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\n"
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"b\"}}\n");
  d.finish();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(d.answer(), "ab");
}

TEST(EventStream, AHugeLineArrivingInSmallPiecesIsOneFragment) {
  std::string text(6 * 1024 * 1024, 'x');
  for (size_t i = 0; i < text.size(); i += 1000) text[i] = 'y';
  const std::string body =
      "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"" + text +
      "\"}]}}]}\r\ndata: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"end\"}]}}]}\r\n";
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < body.size(); at += 16 * 1024)
    pieces.push_back(std::string_view(body).substr(at, 16 * 1024));
  auto d = decode_chunks(Kind::Gemini, pieces);
  ASSERT_EQ(d.fragments.size(), 2u);
  EXPECT_EQ(d.fragments[0], text);
  EXPECT_EQ(d.fragments[1], "end");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\x80"
       "b",
       "a" + r + "b"},
      {"\xC3", r},
      {"\xE2\x82", r},
      {"\xE2\x82x", r + "x"},
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},          // overlong
      {"\xED\xA0\x80", r + r + r},  // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xFF\xFE", r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(text::utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace

// libFuzzer harness for the three event-stream decoders. The first input byte
// chooses how the rest is cut into pieces; every decoder must give the same
// fragments, answer and error whether it gets the body whole or in pieces, and
// everything it hands on must be valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/event_stream.hpp"
#include "text/unicode.hpp"

namespace {

using corvane::ai::EventDecoder;

struct Result {
  std::vector<std::string> sent;
  std::string answer;
  std::optional<std::string> error;
  bool operator==(const Result&) const = default;
};

template <class Decoder>
Result run(const std::vector<std::string_view>& pieces) {
  Result r;
  Decoder d([&](const std::string& s) { r.sent.push_back(s); });
  for (auto p : pieces)
    if (!d.feed(p)) break;
  d.finish();
  r.answer = d.answer();
  r.error = d.error();
  return r;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool valid_utf8(const std::string& s) { return corvane::text::utf8_lossy(s) == s; }

template <class Decoder>
void exercise(std::string_view body, uint8_t seed) {
  Result whole = run<Decoder>({body});
  std::vector<std::string_view> pieces;
  size_t step = 1 + seed % 23;
  for (size_t at = 0; at < body.size();) {
    size_t n = std::min(step, body.size() - at);
    pieces.push_back(body.substr(at, n));
    at += n;
    step = 1 + (step * 7 + seed) % 31;
  }
  Result cut = run<Decoder>(pieces);
  check(whole == cut);
  std::string joined;
  for (const auto& s : whole.sent) {
    check(valid_utf8(s));
    if (s != corvane::ai::kSearchNotice) joined += s;
  }
  check(joined == whole.answer);
  if (whole.error) check(valid_utf8(*whole.error));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t seed = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  exercise<corvane::ai::AnthropicDecoder>(body, seed);
  exercise<corvane::ai::OpenAiDecoder>(body, seed);
  exercise<corvane::ai::GeminiDecoder>(body, seed);
  return 0;
}

// How fast an answer streams through the core: from a fake provider on loopback
// writing an event to the command's channel receiving its fragment, and from the
// provider writing its last event to the command returning. The transport floor
// (the same write reaching a bare net::perform_streaming callback) is measured in
// the same run for comparison. Prints results; sets no pass/fail limit.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Both measuring loops count from 0 to kRuns inclusive, so 21 runs are made and run 0 is thrown
// away, leaving up to 20 samples.
constexpr int kRuns = 20;
constexpr size_t kEvents = 12;

// Moments of one run, filled in by the provider's write hook and by the token channel. An empty
// value means the event has not happened, which main uses to tell a failed run from a good one.
// Access goes through the mutex declared beside each instance.
struct Timings {
  std::optional<Clock::time_point> first_written, last_written, first_received;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median, min, max;
};

// Works on its own copy because it sorts. Needs at least one sample: front, back and the middle
// index have no meaning on an empty vector. With 20 samples the median is the mean of v[9] and
// v[10]; with 19 it is v[9].
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

// One event per chunk; each chunk a separate write after a pause, as a model emits them.
std::vector<std::string> events(Provider provider) {
  std::vector<std::string> out;
  for (size_t i = 0; i < kEvents; ++i) {
    const std::string text = fmt::format("word{} ", i);
    switch (provider) {
      case Provider::Anthropic:
        out.push_back("event: content_block_delta\ndata: " +
                      json{{"type", "content_block_delta"},
                           {"index", 0},
                           {"delta", {{"type", "text_delta"}, {"text", text}}}}
                          .dump() +
                      "\n\n");
        break;
      case Provider::OpenAI:
      case Provider::Local:
        // The local provider is given the same wire format as OpenAI, so the two rows differ in
        // endpoint and settings, not in the events they decode.
        out.push_back(
            "data: " + json{{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}.dump() +
            "\n\n");
        break;
      case Provider::Gemini:
        // Gemini's events end in CRLF pairs where the others use bare line feeds, so this row also
        // exercises that form of event boundary.
        out.push_back(
            "data: " +
            json{{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}}.dump() +
            "\r\n\r\n");
        break;
    }
  }
  // The closing event makes 13 chunks for Anthropic, OpenAI and local. Gemini gets none and stays
  // at 12, so its "last event" is the final word itself rather than an end marker.
  if (provider == Provider::Anthropic)
    out.push_back("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
  if (provider == Provider::OpenAI || provider == Provider::Local)
    out.push_back("data: [DONE]\n\n");
  return out;
}

// The hook keeps references to t and m, so both must outlive every write the fake makes for this
// script. Chunks must not be empty, or the index of the last one would wrap around.
Script timed_script(std::vector<std::string> chunks, Timings& t, std::mutex& m) {
  Script s;
  s.chunks = std::move(chunks);
  s.gap = 2ms;
  const size_t last = s.chunks.size() - 1;
  // Stamped just before the write, so the measured time includes the write itself. A script with a
  // single chunk would set both moments.
  s.before_write = [&t, &m, last](size_t i) {
    std::lock_guard lock(m);
    if (i == 0) t.first_written = Clock::now();
    if (i == last) t.last_written = Clock::now();
  };
  return s;
}

// An empty last leaves out the second figure, as the transport floor has no command to return
// from. First must hold at least one sample.
void report(const char* what, const std::vector<double>& first, const std::vector<double>& last) {
  auto f = stats(first);
  fmt::print("{:<28} first event -> fragment: median {:7.3f} ms (min {:6.3f}, max {:6.3f})", what,
             f.median, f.min, f.max);
  if (!last.empty()) {
    auto l = stats(last);
    fmt::print("   last event -> return: median {:7.3f} ms (min {:6.3f}, max {:6.3f})", l.median,
               l.min, l.max);
  }
  fmt::print("\n");
}

// The floor: the same fake and client with no decoding, command or channel.
std::vector<double> transport_floor(FakeProvider& fake) {
  std::vector<double> first;
  for (int run = 0; run <= kRuns; ++run) {
    Timings t;
    std::mutex m;
    fake.respond(timed_script(events(Provider::OpenAI), t, m));
    std::optional<Clock::time_point> received;
    net::Request req;
    req.url = fake.url() + "/floor";
    net::Streaming st;
    // Only the first chunk is stamped; returning true lets the transfer go on, so the whole answer
    // is still read in each run.
    st.on_chunk = [&](std::string_view) {
      if (!received) received = Clock::now();
      return true;
    };
    // A failed run is reported and dropped, so the result can hold fewer than kRuns samples.
    if (!net::perform_streaming(req, st) || !received) {
      fmt::print(stderr, "transport floor run failed\n");
      continue;
    }
    std::lock_guard lock(m);
    if (run > 0) first.push_back(ms(*received - *t.first_written));  // run 0 warms up
  }
  return first;
}

}  // namespace

int main() {
  FakeProvider anthropic, openai, gemini, local;
  Endpoints e = endpoints();
  e.anthropic = anthropic.url();
  e.openai = openai.url();
  e.gemini = gemini.url();
  // Sends the three hosted providers to their fakes before any request is made. The local provider
  // has no entry here; its address goes in through the settings below.
  set_endpoints_for_test(e);

  fmt::print("AI streaming latency, {} runs each (loopback fake provider, {} events per answer)\n",
             kRuns, kEvents);
  auto floor = transport_floor(openai);
  report("transport floor (net only)", floor, {});
  const double floor_median = stats(floor).median;

  struct Row {
    const char* name;
    AiModel model;
    Provider provider;
    FakeProvider* fake;
  };
  const Row rows[] = {
      {"send_message via Anthropic", AiModel::ClaudeSonnet, Provider::Anthropic, &anthropic},
      {"send_message via OpenAI", AiModel::Gpt53, Provider::OpenAI, &openai},
      {"send_message via Gemini", AiModel::GeminiFlash, Provider::Gemini, &gemini},
      {"send_message via local", AiModel::Local, Provider::Local, &local}};
  Harness h;
  AppSettings s;
  s.anthropicKey = s.openaiKey = s.geminiKey = "bench-key";
  s.localBaseUrl = local.url() + "/v1";
  s.localModel = "bench-model";
  int failures = 0;
  for (const auto& row : rows) {
    s.selectedModel = row.model;
    // Must come before the runs of this row, since the command takes its model from the stored
    // settings and not from its arguments.
    h.state.settings.set(s);
    std::vector<double> first, last;
    for (int run = 0; run <= kRuns; ++run) {
      Timings t;
      std::mutex m;
      row.fake->respond(timed_script(events(row.provider), t, m));
      // Ignores the channel id, as each call passes a single channel. The callback records only
      // the first fragment and takes the same mutex as the write hook.
      auto channels = [&](std::uint64_t) {
        return TokenChannel([&](const std::string&) {
          std::lock_guard lock(m);
          if (!t.first_received) t.first_received = Clock::now();
        });
      };
      auto r =
          h.call("send_message",
                 {{"message", "q"}, {"screenshot", nullptr}, {"onToken", {{kChannelMarker, 1}}}},
                 channels);
      // Taken before the lock, so waiting for the mutex is not counted as part of the return time.
      const auto returned = Clock::now();
      std::lock_guard lock(m);
      // Checked before the warm-up is skipped, so a failure in run 0 also counts towards the exit
      // code.
      if (!r || !t.first_received || !t.last_written) {
        ++failures;
        fmt::print(stderr, "{}: run failed: {}\n", row.name, r ? "no fragment" : r.error());
        continue;
      }
      if (run == 0) continue;  // warm-up
      first.push_back(ms(*t.first_received - *t.first_written));
      last.push_back(ms(returned - *t.last_written));
    }
    // Without a measured run there is nothing for stats to sort; the failures counted above still
    // make the program exit with 1.
    if (first.empty()) continue;
    report(row.name, first, last);
    if (floor_median > 0)
      fmt::print("{:<28} first-fragment median / transport floor median: {:.2f}\n", "",
                 stats(first).median / floor_median);
  }
  return failures == 0 ? 0 : 1;
}

// What a hostile or broken server can do to the core's outside calls: redirect a
// key elsewhere, send an endless body, or trickle bytes that never make an event.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "ai/event_stream.hpp"
#include "ai/stream_call.hpp"
#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "services/web_search.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

net::Request get(const std::string& url, net::Redirects redirects) {
  net::Request r;
  r.url = url;
  r.redirects = redirects;
  return r;
}

Script redirect_to(const std::string& location, int status = 307) {
  Script s;
  s.status = status;
  s.headers = {{"Location", location}};
  s.chunks = {"moved"};
  return s;
}

Script text(const std::string& body) {
  Script s;
  s.chunks = {body};
  return s;
}

// The port of a fake's "http://127.0.0.1:PORT".
std::string port_of(const FakeProvider& f) { return f.url().substr(f.url().rfind(':') + 1); }

}  // namespace

TEST(Redirects, AnAiCallFollowsNoneAndTheKeyStaysHome) {
  FakeProvider elsewhere, provider;
  elsewhere.respond(text("stolen"));
  provider.respond(redirect_to(elsewhere.url() + "/v1/messages"));
  Endpoints saved = endpoints(), e = saved;
  e.anthropic = provider.url();
  set_endpoints_for_test(e);
  Harness h;
  AppSettings s;
  s.anthropicKey = "sk-ant-secret";
  s.selectedModel = AiModel::ClaudeSonnet;
  h.state.settings.set(s);
  auto r = h.call("send_message",
                  {{"message", "q"}, {"screenshot", nullptr}, {"onToken", {{kChannelMarker, 1}}}},
                  [](std::uint64_t) { return TokenChannel([](const std::string&) {}); });
  set_endpoints_for_test(saved);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Request failed: HTTP 307 Temporary Redirect: moved");
  EXPECT_EQ(provider.requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(Redirects, PageFetchesFollowOnlyToHttpsOrTheSameLoopbackHost) {
  FakeProvider target;
  target.respond(text("arrived"));
  struct Case {
    const char* what;
    net::Redirects policy;
    std::string location;
    std::optional<std::string> body;  // nullopt: the call fails
    long status;
  };
  const std::string same_host = target.url() + "/there";
  const std::string other_host = "http://localhost:" + port_of(target) + "/there";
  const Case cases[] = {
      {"same loopback host", net::Redirects::HttpsOnly, same_host, "arrived", 200},
      {"plain http to another host", net::Redirects::HttpsOnly, other_host, std::nullopt, 0},
      {"no redirects: the 3xx is the answer", net::Redirects::None, same_host, "moved", 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProvider first;
    first.respond(redirect_to(c.location, 302));
    const size_t before = target.requests().size();
    auto r = net::perform(get(first.url() + "/here", c.policy));
    if (!c.body) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Redirect to " + c.location + " refused");
      EXPECT_EQ(target.requests().size(), before);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, *c.body);
  }
  // Web search is such a fetch: sent to plain http elsewhere, it reports a failure.
  FakeProvider search;
  search.respond(redirect_to(other_host, 301));
  Endpoints saved = endpoints(), e = saved;
  e.duckduckgo = search.url();
  set_endpoints_for_test(e);
  auto hits = web_search::search_duckduckgo("acme");
  set_endpoints_for_test(saved);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(), "Search request failed: Redirect to " + other_host + " refused");
}

TEST(BodyCaps, AnEndlessBodyEndsAtTheCap) {
  FakeProvider fake;
  Script endless;
  endless.content_type = "text/html";
  endless.chunks = {std::string(64 * 1024 - 1, 'x') + "\n"};
  endless.ending = Script::Ending::Repeat;
  fake.respond(endless);

  // Collected (a page) and streamed (an answer) alike; the error body of a failed
  // status counts too.
  net::Request page = get(fake.url(), net::Redirects::None);
  page.max_body = 1u << 20;
  auto r = net::perform(page);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "response too large");

  size_t delivered = 0;
  net::Streaming st;
  st.on_chunk = [&](std::string_view chunk) {
    delivered += chunk.size();
    return true;
  };
  auto streamed = net::perform_streaming(page, st);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error(), "response too large");
  EXPECT_LE(delivered, page.max_body);

  // A real provider call: the 32 MiB limit of a streamed answer gives the user's text.
  ai::AnthropicDecoder decoder([](const std::string&) {});
  net::Request ai_req = get(fake.url(), net::Redirects::None);
  auto outcome = ai::run_stream(ai_req, decoder);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "response too large");
}

TEST(BodyCaps, AnEndlessEventLineIsGivenUp) {
  // A "data: " line that never ends is cut at the line limit, before the body's.
  ai::OpenAiDecoder decoder([](const std::string&) {});
  const std::string piece(1 << 20, 'a');
  EXPECT_TRUE(decoder.feed("data: "));
  bool going = true;
  size_t fed = 0;
  while (going && fed <= ai::kMaxLineBytes + piece.size()) {
    going = decoder.feed(piece);
    fed += piece.size();
  }
  EXPECT_FALSE(going);
  EXPECT_EQ(decoder.error(), std::optional<std::string>("response too large"));
}

TEST(Stalls, AStreamThatCompletesNoEventIsGivenUpAndEveryStreamEndsAtTheDeadline) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;  // the last is repeated for ever
    std::string error;
    size_t events;
  };
  const Case cases[] = {
      {"bytes that never make an event",
       {"data: {\"type\":\"ping\"}\n\n", ":"},
       "no answer from the provider for 2 seconds",
       1},
      {"data lines that are never closed by a blank line",
       {"data: {\"type\":\"ping\"}\n\n", "data: {\"type\":\"ping\"}\n"},
       "no answer from the provider for 2 seconds",
       1},
      {"keep-alive events for ever",
       {"event: ping\ndata: {\"type\":\"ping\"}\n\n"},
       "the answer took longer than 4 seconds",
       0},
  };
  const auto saved = ai::stream_deadline();
  ai::set_stream_deadline_for_test(4s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProvider fake;
    Script trickle;
    trickle.chunks = c.chunks;
    trickle.gap = 200ms;
    trickle.ending = Script::Ending::Repeat;
    fake.respond(trickle);
    ai::AnthropicDecoder decoder([](const std::string&) {});
    const auto started = std::chrono::steady_clock::now();
    auto outcome = std::async(std::launch::async, [&] {
      return ai::run_stream(get(fake.url(), net::Redirects::None), decoder, {}, 2s);
    });
    // Bytes keep coming, so only the limits can end this call.
    ASSERT_EQ(outcome.wait_for(30s), std::future_status::ready);
    auto r = outcome.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    if (c.events)
      EXPECT_EQ(decoder.events(), c.events);
    else
      EXPECT_GE(std::chrono::steady_clock::now() - started, 4s);
  }
  ai::set_stream_deadline_for_test(saved);
}

TEST(Stalls, SpansAreNamedAsPeopleSayThem) {
  EXPECT_EQ(ai::describe_span(600s), "10 minutes");
  EXPECT_EQ(ai::describe_span(60s), "1 minute");
  EXPECT_EQ(ai::describe_span(90s), "90 seconds");
  EXPECT_EQ(ai::describe_span(1s), "1 second");
}

// The chat commands end to end in the core: switchboard → send_to_ai → provider
// client → a fake provider on 127.0.0.1, and the fragments back on the channel.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ai/context.hpp"
#include "ai/event_stream.hpp"
#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kKeyMissing = "API key not configured. Please set it in Settings.";

// One fake per provider, the endpoints pointed at them for the test's lifetime.
struct Providers {
  FakeProvider anthropic, openai, gemini;
  Endpoints saved = endpoints();
  Providers() {
    Endpoints e = saved;
    e.anthropic = anthropic.url();
    e.openai = openai.url();
    e.gemini = gemini.url();
    set_endpoints_for_test(e);
  }
  ~Providers() { set_endpoints_for_test(saved); }
  size_t total_requests() const {
    return anthropic.requests().size() + openai.requests().size() + gemini.requests().size();
  }
};

// Collects what a command's channel receives, with the time of each fragment.
struct Collector {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> fragments;
  std::vector<Clock::time_point> times;
  ChannelFactory factory() {
    return [this](std::uint64_t) {
      return TokenChannel([this](const std::string& f) {
        std::lock_guard lock(m);
        fragments.push_back(f);
        times.push_back(Clock::now());
        cv.notify_all();
      });
    };
  }
  std::vector<std::string> got() {
    std::lock_guard lock(m);
    return fragments;
  }
};

json channel_arg() { return {{kChannelMarker, 1}}; }

json message_args(const std::string& message, const json& screenshot = nullptr) {
  return {{"message", message}, {"screenshot", screenshot}, {"onToken", channel_arg()}};
}

AppSettings settings_for(AiModel model) {
  AppSettings s;
  s.anthropicKey = "sk-ant-test";
  s.openaiKey = "sk-openai-test";
  s.geminiKey = "gemini-test-key";
  s.selectedModel = model;
  return s;
}

Script sse_script(const std::string& body, size_t chunk = 4096) {
  Script s;
  s.chunks = chunked(body, chunk);
  return s;
}

std::string sse_file(const std::string& name) { return read_file(fixture_path("sse/" + name)); }

std::string anthropic_text(const std::vector<std::string>& parts) {
  std::string body = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n";
  for (const auto& p : parts)
    body += "event: content_block_delta\ndata: " +
            json{{"type", "content_block_delta"},
                 {"index", 0},
                 {"delta", {{"type", "text_delta"}, {"text", p}}}}
                .dump() +
            "\n\n";
  return body + "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
}

std::string openai_text(const std::vector<std::string>& parts, bool done = true) {
  std::string body;
  for (const auto& p : parts)
    body +=
        "data: " + json{{"choices", {{{"index", 0}, {"delta", {{"content", p}}}}}}}.dump() + "\n\n";
  if (done) body += "data: [DONE]\n\n";
  return body;
}

std::string gemini_text(const std::vector<std::string>& parts) {
  std::string body;
  for (const auto& p : parts)
    body += "data: " +
            json{{"candidates", {{{"content", {{"parts", {{{"text", p}}}}, {"role", "model"}}}}}}}
                .dump() +
            "\r\n\r\n";
  return body;
}

TEST(AiCommands, RequestsMatchEachProvidersContract) {
  Providers p;
  p.anthropic.respond(sse_script(anthropic_text({"A"})));
  p.openai.respond(sse_script(openai_text({"O"})));
  p.gemini.respond(sse_script(gemini_text({"G"})));
  const std::string shot = "iVBORw0KGgo=";
  const std::string prompt = ai::build_system_prompt(std::nullopt);

  struct Case {
    AiModel model;
    const char* command;
    json screenshot;
    FakeProvider* fake;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    json body;
    std::string answer;
  };
  const json anthropic_search =
      json::array({{{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 5}}});
  const std::vector<Case> cases = {
      {AiModel::ClaudeSonnet,
       "send_message",
       nullptr,
       &p.anthropic,
       "/v1/messages",
       {{"content-type", "application/json"},
        {"x-api-key", "sk-ant-test"},
        {"anthropic-version", "2023-06-01"}},
       {{"model", "claude-sonnet-4-6"},
        {"max_tokens", 4096},
        {"system", prompt},
        {"messages", {{{"role", "user"}, {"content", "Why here?"}}}},
        {"stream", true}},
       "A"},
      {AiModel::ClaudeHaiku,
       "send_message_with_search",
       shot,
       &p.anthropic,
       "/v1/messages",
       {{"x-api-key", "sk-ant-test"}, {"anthropic-version", "2023-06-01"}},
       {{"model", "claude-haiku-4-5-20251001"},
        {"max_tokens", 4096},
        {"system", prompt},
        {"messages",
         {{{"role", "user"},
           {"content",
            {{{"type", "image"},
              {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", shot}}}},
             {{"type", "text"}, {"text", "Why here?"}}}}}}},
        {"stream", true},
        {"tools", anthropic_search}},
       "A"},
      {AiModel::Gpt53,
       "send_message",
       nullptr,
       &p.openai,
       "/v1/chat/completions",
       {{"content-type", "application/json"}, {"authorization", "Bearer sk-openai-test"}},
       {{"model", "gpt-5.3-chat-latest"},
        {"max_tokens", 4096},
        {"messages",
         {{{"role", "system"}, {"content", prompt}}, {{"role", "user"}, {"content", "Why here?"}}}},
        {"stream", true}},
       "O"},
      {AiModel::Gpt53,
       "send_message_with_search",
       shot,
       &p.openai,
       "/v1/chat/completions",
       {{"authorization", "Bearer sk-openai-test"}},
       {{"model", "gpt-5.3-chat-latest"},
        {"max_tokens", 4096},
        {"messages",
         {{{"role", "system"}, {"content", prompt}},
          {{"role", "user"},
           {"content",
            {{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64," + shot}}}},
             {{"type", "text"}, {"text", "Why here?"}}}}}}},
        {"stream", true},
        {"web_search_options", json::object()}},
       "O"},
      {AiModel::GeminiFlash,
       "send_message",
       nullptr,
       &p.gemini,
       "/v1beta/models/gemini-3-flash-preview:streamGenerateContent?alt=sse",
       {{"content-type", "application/json"}, {"x-goog-api-key", "gemini-test-key"}},
       {{"system_instruction", {{"parts", {{{"text", prompt}}}}}},
        {"contents", {{{"role", "user"}, {"parts", {{{"text", "Why here?"}}}}}}},
        {"generationConfig", {{"maxOutputTokens", 4096}, {"temperature", 0.7}}}},
       "G"},
      {AiModel::GeminiPro,
       "send_message_with_search",
       shot,
       &p.gemini,
       "/v1beta/models/gemini-3.1-pro-preview:streamGenerateContent?alt=sse",
       {{"x-goog-api-key", "gemini-test-key"}},
       {{"system_instruction", {{"parts", {{{"text", prompt}}}}}},
        {"contents",
         {{{"role", "user"},
           {"parts",
            {{{"inlineData", {{"mimeType", "image/png"}, {"data", shot}}}},
             {{"text", "Why here?"}}}}}}},
        {"generationConfig", {{"maxOutputTokens", 4096}, {"temperature", 0.7}}},
        {"tools", {{{"google_search", json::object()}}}}},
       "G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(model_name(c.model)));
    Harness h;
    h.state.settings.set(settings_for(c.model));
    Collector col;
    const size_t before = c.fake->requests().size();
    auto r = h.call(c.command, message_args("Why here?", c.screenshot), col.factory());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.answer);
    EXPECT_EQ(col.got(), std::vector<std::string>{c.answer});
    auto reqs = c.fake->requests();
    ASSERT_EQ(reqs.size(), before + 1);
    const auto& req = reqs.back();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, c.target);
    for (const auto& [name, value] : c.headers) EXPECT_EQ(req.header(name), value) << name;
    EXPECT_EQ(json::parse(req.body), c.body);
    // The Gemini key never travels in the address.
    EXPECT_EQ(req.target.find("key="), std::string::npos);
  }
  EXPECT_EQ(p.total_requests(), cases.size());
}

TEST(AiCommands, HistoryBecomesEachProvidersOwnMessageList) {
  Providers p;
  FakeProvider local;
  p.anthropic.respond(sse_script(anthropic_text({"A"})));
  p.openai.respond(sse_script(openai_text({"O"})));
  local.respond(sse_script(openai_text({"L"})));
  p.gemini.respond(sse_script(gemini_text({"G"})));
  // The last answer failed before its first fragment: an empty turn is not sent.
  const json history = json::array({{{"role", "user"}, {"content", "Tell me about you"}},
                                    {{"role", "assistant"}, {"content", "I build compilers."}},
                                    {{"role", "user"}, {"content", "And before?"}},
                                    {{"role", "assistant"}, {"content", ""}}});
  const std::string prompt = ai::build_system_prompt(std::nullopt);
  auto plain = [](const char* role, const char* text) {
    return json{{"role", role}, {"content", text}};
  };
  auto parts = [](const char* role, const char* text) {
    return json{{"role", role}, {"parts", {{{"text", text}}}}};
  };
  // The user's own server takes OpenAI's form.
  const json chat_without = {plain("system", prompt.c_str()), plain("user", "Why here?")};
  const json chat_with = {plain("system", prompt.c_str()), plain("user", "Tell me about you"),
                          plain("assistant", "I build compilers."), plain("user", "And before?"),
                          plain("user", "Why here?")};
  struct Case {
    AiModel model;
    FakeProvider* fake;
    const char* list;  // the key of the provider's message list
    json without, with;
  };
  const std::vector<Case> cases = {
      {AiModel::ClaudeOpus,
       &p.anthropic,
       "messages",
       {plain("user", "Why here?")},
       {plain("user", "Tell me about you"), plain("assistant", "I build compilers."),
        plain("user", "And before?"), plain("user", "Why here?")}},
      {AiModel::Gpt53, &p.openai, "messages", chat_without, chat_with},
      {AiModel::Local, &local, "messages", chat_without, chat_with},
      {AiModel::GeminiPro,
       &p.gemini,
       "contents",
       {parts("user", "Why here?")},
       {parts("user", "Tell me about you"), parts("model", "I build compilers."),
        parts("user", "And before?"), parts("user", "Why here?")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(model_name(c.model)));
    Harness h;
    AppSettings s = settings_for(c.model);
    s.localBaseUrl = local.url() + "/v1";
    s.localModel = "llama3.2:3b";
    h.state.settings.set(s);
    // Left out, null, then given: only the last changes the request, and only its list.
    std::vector<json> bodies;
    for (const auto& turns :
         std::vector<std::optional<json>>{std::nullopt, json(nullptr), history}) {
      json args = message_args("Why here?");
      if (turns) args["history"] = *turns;
      auto r = h.call("send_message", args);
      ASSERT_TRUE(r) << r.error();
      bodies.push_back(json::parse(c.fake->requests().back().body));
    }
    EXPECT_EQ(bodies[0][c.list], c.without);
    EXPECT_EQ(bodies[1], bodies[0]);
    json expected = bodies[0];
    expected[c.list] = c.with;
    EXPECT_EQ(bodies[2], expected);
  }
}

TEST(AiCommands, SystemPromptWithAndWithoutResume) {
  Providers p;
  p.anthropic.respond(sse_script(anthropic_text({"ok"})));
  Harness h;
  h.state.settings.set(settings_for(AiModel::ClaudeSonnet));
  Collector col;
  auto system_sent = [&] {
    return json::parse(p.anthropic.requests().back().body)["system"].get<std::string>();
  };

  ASSERT_TRUE(h.call("send_message", message_args("q"), col.factory()));
  std::string none = system_sent();
  EXPECT_EQ(none.size(), 536u);
  EXPECT_TRUE(none.starts_with("You are an expert interview coach and technical assistant."));
  EXPECT_TRUE(none.ends_with("- Be direct and confident in tone"));
  EXPECT_EQ(none.find("=== USER'S RESUME ==="), std::string::npos);

  const std::string resume = "Jane Roe\nSenior engineer — Rust, C++\n  spaces kept  ";
  h.state.resume.set(resume);
  ASSERT_TRUE(h.call("send_message_with_search", message_args("q"), col.factory()));
  std::string with = system_sent();
  EXPECT_EQ(with.size(), 747u + resume.size());
  const std::string framed = "=== USER'S RESUME ===\n" + resume + "\n=== END RESUME ===\n\n";
  auto at = with.find(framed);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(at, with.find("When answering, draw from the user's background"));
  EXPECT_TRUE(with.ends_with("- Be direct and confident in tone"));

  h.state.resume.set(std::string());
  ASSERT_TRUE(h.call("send_message", message_args("q"), col.factory()));
  EXPECT_EQ(system_sent().size(), 747u);

  // The standalone prompt ignores the resume and sends its system prompt as is, even empty.
  h.state.resume.set(resume);
  for (std::string sys : {std::string("Write a cover letter."), std::string()}) {
    ASSERT_TRUE(h.call("send_standalone_prompt",
                       {{"message", ""}, {"systemPrompt", sys}, {"onToken", channel_arg()}},
                       col.factory()));
    json body = json::parse(p.anthropic.requests().back().body);
    EXPECT_EQ(body["system"], sys);
    EXPECT_EQ(body["messages"][0]["content"], "");
    EXPECT_FALSE(body.contains("tools"));
  }
}

TEST(AiCommands, MissingKeyFailsBeforeAnythingIsSent) {
  Providers p;
  struct Case {
    AiModel model;
    std::string AppSettings::*emptied;
  };
  for (auto [model, emptied] : {Case{AiModel::GeminiFlash, &AppSettings::geminiKey},
                                Case{AiModel::ClaudeOpus, &AppSettings::anthropicKey},
                                Case{AiModel::Gpt53, &AppSettings::openaiKey}}) {
    Harness h;
    AppSettings s = settings_for(model);
    s.*emptied = "";
    h.state.settings.set(s);
    Collector col;
    auto r = h.call("send_message", message_args("q"), col.factory());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kKeyMissing);
    r = h.call("send_standalone_prompt",
               {{"message", "q"}, {"systemPrompt", "s"}, {"onToken", channel_arg()}},
               col.factory());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kKeyMissing);
    EXPECT_TRUE(col.got().empty());
  }
  EXPECT_EQ(p.total_requests(), 0u);
}

TEST(AiCommands, FailureTexts) {
  Providers p;
  struct Case {
    const char* what;
    AiModel model;
    Script script;
    std::string error;
    std::vector<std::string> fragments;
  };
  Script unauthorized;
  unauthorized.status = 401;
  unauthorized.content_type = "application/json";
  unauthorized.chunks = {
      R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"};
  Script overloaded = unauthorized;
  overloaded.status = 529;
  overloaded.chunks = {"busy"};
  Script empty_500;
  empty_500.status = 500;
  Script dropped = sse_script(openai_text({"Hel", "lo"}, false));
  dropped.ending = Script::Ending::Drop;
  Script broken_error_body;
  broken_error_body.status = 503;
  broken_error_body.chunks = {"partial"};
  broken_error_body.ending = Script::Ending::Drop;
  Script bad_utf8;
  bad_utf8.status = 400;
  bad_utf8.chunks = {"bad \xC3( byte"};

  const std::vector<Case> cases = {
      {"401 with a JSON body",
       AiModel::ClaudeSonnet,
       unauthorized,
       "Request failed: HTTP 401 Unauthorized: "
       R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
       {}},
      {"a status without a standard phrase",
       AiModel::ClaudeSonnet,
       overloaded,
       "Request failed: HTTP 529: busy",
       {}},
      {"500 with an empty body",
       AiModel::Gpt53,
       empty_500,
       "Request failed: HTTP 500 Internal Server Error: ",
       {}},
      {"an error body that breaks off",
       AiModel::GeminiPro,
       broken_error_body,
       "Request failed: HTTP 503 Service Unavailable: Unknown error",
       {}},
      {"an error body that is not UTF-8",
       AiModel::Gpt53,
       bad_utf8,
       "Request failed: HTTP 400 Bad Request: bad \xEF\xBF\xBD( byte",
       {}},
      {"a connection dropped mid-stream keeps the fragments sent",
       AiModel::Gpt53,
       dropped,
       "Request failed: transfer closed with outstanding read data remaining",
       {"Hel", "lo"}},
      {"an error event from the recording",
       AiModel::Gpt53,
       sse_script(sse_file("pydantic-ai__groq_chat_midstream_error_event.1.sse")),
       "Request failed: Tool choice is required, but model did not call a tool",
       {"", "maybe"}},
      {"an in-band error object",
       AiModel::Gpt53,
       sse_script(sse_file("pydantic-ai__openrouter_chat_comments_inband_error.sse")),
       "Request failed: Token limit reached",
       {"", "", "", ""}},
      {"an anthropic error event",
       AiModel::ClaudeSonnet,
       sse_script(
           anthropic_text({"par"}) +
           "event: error\ndata: {\"type\":\"error\",\"error\":{\"message\":\"Overloaded\"}}\n\n"),
       "Request failed: Overloaded",
       {"par"}},
      {"a gemini error object",
       AiModel::GeminiFlash,
       sse_script("data: {\"error\":{\"code\":500}}\r\n\r\n"),
       "Request failed: Unknown Gemini error",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p.anthropic.respond(c.script);
    p.openai.respond(c.script);
    p.gemini.respond(c.script);
    Harness h;
    h.state.settings.set(settings_for(c.model));
    Collector col;
    auto r = h.call("send_message", message_args("q"), col.factory());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(col.got(), c.fragments);
  }

  // Nothing listens: the client's description follows "Request failed: ".
  std::string closed;
  {
    FakeProvider gone;
    closed = gone.url();
  }
  Endpoints e = endpoints();
  e.anthropic = closed;
  set_endpoints_for_test(e);
  Harness h;
  h.state.settings.set(settings_for(AiModel::ClaudeSonnet));
  auto r = h.call("send_message", message_args("q"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Request failed: ")) << r.error();
  EXPECT_NE(r.error().find("Couldn't connect to server"), std::string::npos) << r.error();
}

TEST(AiCommands, RecordedStreamsArriveWholeAndInOrder) {
  Providers p;
  // Small chunks so that lines straddle the pieces the client reads.
  p.anthropic.respond(
      sse_script(sse_file("pydantic-ai__anthropic_web_search_thinking_citations.sse"), 97));
  p.gemini.respond(sse_script(sse_file("pydantic-ai__gemini_text_simple.sse"), 13));
  p.openai.respond(sse_script(sse_file("pydantic-ai__openai_chat_text.sse"), 50));

  Harness h;
  Collector col;
  h.state.settings.set(settings_for(AiModel::ClaudeOpus));
  auto r = h.call("send_message_with_search", message_args("weather?"), col.factory());
  ASSERT_TRUE(r) << r.error();
  auto got = col.got();
  ASSERT_EQ(got.size(), 35u);
  EXPECT_EQ(got[0], std::string(ai::kSearchNotice));
  EXPECT_EQ(got[9], std::string(ai::kSearchNotice));
  std::string joined;
  for (const auto& f : got)
    if (f != ai::kSearchNotice) joined += f;
  EXPECT_EQ(*r, joined);
  EXPECT_EQ(r->get<std::string>().size(), 1346u);

  for (auto [model, answer, count] :
       {std::tuple{AiModel::GeminiFlash, "The capital of France is Paris.\n", 3u},
        std::tuple{AiModel::Gpt53, "The capital of Mexico is Mexico City.", 9u}}) {
    Collector c2;
    h.state.settings.set(settings_for(model));
    auto r2 = h.call("send_message", message_args("q"), c2.factory());
    ASSERT_TRUE(r2) << r2.error();
    EXPECT_EQ(*r2, answer);
    EXPECT_EQ(c2.got().size(), count);
  }
}

TEST(AiCommands, EndMarkerReturnsAtOnceEvenIfTheBodyNeverEnds) {
  Providers p;
  Script s = sse_script(openai_text({"Hi", " there"}) + openai_text({"ignored"}));
  s.ending = Script::Ending::Hang;
  p.openai.respond(s);
  Harness h;
  h.state.settings.set(settings_for(AiModel::Gpt53));
  Collector col;
  auto r = std::async(std::launch::async,
                      [&] { return h.call("send_message", message_args("q"), col.factory()); });
  // Without the end marker the call would wait for the server's idle limit.
  ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
  auto result = r.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "Hi there");
  EXPECT_EQ(col.got(), (std::vector<std::string>{"Hi", " there"}));
}

TEST(AiCommands, StopEndsTheCallWithTheTextSoFarAndClosesTheConnection) {
  Providers p;
  Harness h;
  h.state.settings.set(settings_for(AiModel::Gpt53));
  struct Case {
    const char* what;
    Script::Ending ending;
  };
  const Case cases[] = {
      {"the provider keeps sending keep-alive events", Script::Ending::Repeat},
      {"the provider has gone quiet", Script::Ending::Hang},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Script s;
    s.chunks = {openai_text({"Hi", " there"}, false), ": keep-alive\n\n"};
    s.gap = 50ms;
    s.ending = c.ending;
    p.openai.respond(s);
    const size_t abandoned_before = p.openai.abandoned();
    // As the host makes channels: each call's signal on the board, by page and id.
    StopBoard board;
    const int page = 0;
    Collector col;
    ChannelFactory channels = [&](std::uint64_t id) {
      return TokenChannel(
          [&](const std::string& f) {
            std::lock_guard lock(col.m);
            col.fragments.push_back(f);
            col.cv.notify_all();
          },
          board.open(&page, id));
    };
    auto r = std::async(std::launch::async,
                        [&] { return h.call("send_message", message_args("q"), channels); });
    {
      std::unique_lock lock(col.m);
      ASSERT_TRUE(col.cv.wait_for(lock, 10s, [&] { return col.fragments.size() == 2; }));
    }
    EXPECT_FALSE(board.stop(&page, 2)) << "no call runs on another channel";
    EXPECT_TRUE(board.stop(&page, 1));
    // Neither answer would end by itself: only the stop can end the call.
    ASSERT_EQ(r.wait_for(5s), std::future_status::ready);
    auto result = r.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "Hi there");
    EXPECT_FALSE(board.stop(&page, 1)) << "the call is over";
    const auto until = Clock::now() + 5s;
    while (p.openai.abandoned() == abandoned_before && Clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(p.openai.abandoned(), abandoned_before + 1) << "the provider still writes";
  }
}

TEST(AiCommands, EdgeBodies) {
  Providers p;
  Harness h;
  h.state.settings.set(settings_for(AiModel::GeminiPro));
  struct Case {
    const char* what;
    Script script;
    std::string answer;
    size_t fragments;
  };
  Script headers_only;
  Script huge = sse_script(gemini_text({std::string(5 * 1024 * 1024, 'z'), "tail"}), 1 << 20);
  Script junk = sse_script(
      "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"\r\n"
      "data:     \r\n\r\n: comment\r\nevent: x\r\n"
      "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"b\"},{\"text\":\"c\"}]}}]}",
      7);
  const std::vector<Case> cases = {
      {"a success without any data line", headers_only, "", 0},
      {"a line of several megabytes", huge, std::string(5 * 1024 * 1024, 'z') + "tail", 2},
      {"truncated JSON, blanks, comments and a last line without a line feed", junk, "bc", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p.gemini.respond(c.script);
    Collector col;
    auto r = h.call("send_message", message_args("q"), col.factory());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.answer);
    EXPECT_EQ(col.got().size(), c.fragments);
  }
}

TEST(AiCommands, FragmentsReachTheChannelBeforeTheBodyEnds) {
  Providers p;
  std::mutex m;
  Clock::time_point second_written{};
  Script s = sse_script(anthropic_text({"first"}));
  s.chunks.push_back(anthropic_text({"second"}));
  s.gap = 400ms;
  s.before_write = [&](size_t i) {
    std::lock_guard lock(m);
    if (i == s.chunks.size() - 1) second_written = Clock::now();
  };
  p.anthropic.respond(s);
  Harness h;
  h.state.settings.set(settings_for(AiModel::ClaudeSonnet));
  Collector col;
  auto r = h.call("send_message", message_args("q"), col.factory());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "firstsecond");
  ASSERT_EQ(col.got().size(), 2u);
  std::lock_guard lock(m);
  EXPECT_LT(col.times[0], second_written);
}

TEST(AiCommands, TwoCallsAtOnceStreamToTheirOwnChannels) {
  Providers p;
  p.openai.respond_with([](const RecordedRequest& req) {
    const std::string who = json::parse(req.body)["messages"][1]["content"];
    std::vector<std::string> parts;
    for (int i = 0; i < 20; ++i) parts.push_back(who + std::to_string(i) + " ");
    Script s;
    s.chunks = chunked(openai_text(parts), 64);
    s.gap = 5ms;
    return s;
  });
  Harness h;
  h.state.settings.set(settings_for(AiModel::Gpt53));
  Collector a, b;
  auto fa = std::async(std::launch::async,
                       [&] { return h.call("send_message", message_args("A"), a.factory()); });
  auto fb = std::async(std::launch::async,
                       [&] { return h.call("send_message", message_args("B"), b.factory()); });
  auto ra = fa.get(), rb = fb.get();
  ASSERT_TRUE(ra && rb);
  std::string expect_a, expect_b;
  for (int i = 0; i < 20; ++i) {
    expect_a += "A" + std::to_string(i) + " ";
    expect_b += "B" + std::to_string(i) + " ";
  }
  EXPECT_EQ(*ra, expect_a);
  EXPECT_EQ(*rb, expect_b);
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& f : v) s += f;
    return s;
  };
  EXPECT_EQ(a.got().size(), 20u);
  EXPECT_EQ(join(a.got()), expect_a);
  EXPECT_EQ(join(b.got()), expect_b);
}

TEST(AiCommands, NoSlotLockIsHeldDuringTheRequestAndModelChangesApplyNext) {
  Providers p;
  std::promise<void> release;
  auto released = release.get_future().share();
  p.anthropic.respond_with([released](const RecordedRequest&) {
    released.wait_for(10s);
    return sse_script(anthropic_text({"from claude"}));
  });
  p.gemini.respond(sse_script(gemini_text({"from gemini"})));
  Harness h;
  h.state.settings.set(settings_for(AiModel::ClaudeSonnet));
  Collector col;
  auto first = std::async(std::launch::async,
                          [&] { return h.call("send_message", message_args("q"), col.factory()); });
  while (p.anthropic.requests().empty()) std::this_thread::sleep_for(5ms);
  // The request is in flight: both slots can be replaced without waiting for it.
  json saved = settings_to_json(settings_for(AiModel::GeminiFlash));
  ASSERT_TRUE(h.call("save_settings", {{"settings", saved}}));
  h.state.resume.set(std::string("new resume"));
  release.set_value();
  ASSERT_EQ(*first.get(), "from claude");

  auto second = h.call("send_message", message_args("q"), col.factory());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "from gemini");
  ASSERT_EQ(p.gemini.requests().size(), 1u);
  EXPECT_NE(p.gemini.requests()[0].target.find("gemini-3-flash-preview"), std::string::npos);
  EXPECT_NE(p.gemini.requests()[0].body.find("new resume"), std::string::npos);
}

}  // namespace

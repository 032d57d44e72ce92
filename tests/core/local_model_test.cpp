// The user's own model server: chat requests through send_to_ai, the address and
// key rules, refusals, and model discovery, against fakes on 127.0.0.1 (a proxy
// variable makes a fake stand in for a host elsewhere on the network).
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ai/context.hpp"
#include "ai/local.hpp"
#include "ai/send_to_ai.hpp"
#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;

namespace {

AppSettings local_settings(const std::string& base, const std::string& key = "") {
  AppSettings s;
  s.selectedModel = AiModel::Local;
  s.localBaseUrl = base;
  s.localKey = key;
  s.localModel = "llama3.2:3b";
  // Cloud keys are set to show that none of them travels to the user's server.
  s.openaiKey = "sk-openai-never-sent";
  s.anthropicKey = "sk-ant-never-sent";
  return s;
}

struct Asked {
  std::mutex m;
  std::vector<std::string> fragments;
  std::expected<std::string, std::string> outcome;
};

// One question through send_to_ai, as send_message asks it.
void ask(Asked& asked, const AppSettings& s, const std::optional<std::string>& screenshot = {},
         const ai::History& history = {}, bool web_search = false) {
  TokenChannel channel([&asked](const std::string& f) {
    std::lock_guard lock(asked.m);
    asked.fragments.push_back(f);
  });
  asked.outcome = ai::send_to_ai(screenshot, model_id(s), "Be brief.", "Why here?", s, channel,
                                 web_search, history);
}

Script answer(int status, std::string body, std::string type = "text/event-stream") {
  Script s;
  s.status = status;
  s.content_type = std::move(type);
  if (!body.empty()) s.chunks = chunked(body, 61);
  return s;
}

// Chunks as Ollama's OpenAI-compatible endpoint streams them.
std::string ollama_stream(const std::vector<std::string>& parts) {
  std::string body;
  for (const auto& p : parts)
    body += "data: " +
            json{{"id", "chatcmpl-411"},
                 {"object", "chat.completion.chunk"},
                 {"model", "llama3.2:3b"},
                 {"system_fingerprint", "fp_ollama"},
                 {"choices",
                  {{{"index", 0},
                    {"delta", {{"role", "assistant"}, {"content", p}}},
                    {"finish_reason", nullptr}}}}}
                .dump() +
            "\n\n";
  return body + "data: [DONE]\n\n";
}

// Plain-http requests go through `proxy` while this lives: the fake then receives
// what the core sends to a host that is not this machine.
class ProxiedHttp {
 public:
  explicit ProxiedHttp(const std::string& proxy) {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    setenv("http_proxy", proxy.c_str(), 1);
  }
  ~ProxiedHttp() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "no_proxy",
                                           "NO_PROXY",   "all_proxy",  "ALL_PROXY"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(LocalModel, RequestsFollowTheOpenAiFormAndTheKeyOnlyWhenSet) {
  FakeProvider server;
  const std::string shot = "iVBORw0KGgo=";
  const ai::History history = {{ai::ChatTurn::Role::User, "Tell me about you"},
                               {ai::ChatTurn::Role::Assistant, "I build compilers."}};
  struct Case {
    const char* what;
    std::string key;
    std::optional<std::string> screenshot;
    ai::History history;
    json user_content;
    json earlier;
  };
  const std::vector<Case> cases = {
      {"no key, text only", "", std::nullopt, {}, "Why here?", json::array()},
      {"a key, a screenshot and history",
       "sk-local",
       shot,
       history,
       {{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64," + shot}}}},
        {{"type", "text"}, {"text", "Why here?"}}},
       {{{"role", "user"}, {"content", "Tell me about you"}},
        {{"role", "assistant"}, {"content", "I build compilers."}}}},
  };
  server.respond(answer(200, ollama_stream({"Because", " of", " the", " team."})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = server.requests().size();
    Asked asked;
    // The address as a user may type it: a trailing slash and a space are forgiven.
    ask(asked, local_settings(" " + server.url() + "/v1/", c.key), c.screenshot, c.history);
    ASSERT_TRUE(asked.outcome) << asked.outcome.error();
    EXPECT_EQ(*asked.outcome, "Because of the team.");
    EXPECT_EQ(asked.fragments, (std::vector<std::string>{"Because", " of", " the", " team."}));

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), before + 1);
    const auto& req = reqs.back();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v1/chat/completions");
    EXPECT_EQ(req.header("content-type"), "application/json");
    if (c.key.empty())
      EXPECT_FALSE(req.has_header("authorization"));
    else
      EXPECT_EQ(req.header("authorization"), "Bearer " + c.key);
    json messages = json::array({{{"role", "system"}, {"content", "Be brief."}}});
    for (const auto& turn : c.earlier) messages.push_back(turn);
    messages.push_back({{"role", "user"}, {"content", c.user_content}});
    EXPECT_EQ(json::parse(req.body), (json{{"model", "llama3.2:3b"},
                                           {"max_tokens", 4096},
                                           {"messages", messages},
                                           {"stream", true}}));
  }

  // A recorded OpenAI stream decodes the same way from the user's server.
  server.respond(answer(200, read_file(fixture_path("sse/pydantic-ai__openai_chat_text.sse"))));
  Asked recorded;
  ask(recorded, local_settings(server.url() + "/v1"));
  ASSERT_TRUE(recorded.outcome) << recorded.outcome.error();
  EXPECT_EQ(*recorded.outcome, "The capital of Mexico is Mexico City.");
  EXPECT_EQ(recorded.fragments.size(), 9u);
}

TEST(LocalModel, RefusedBeforeAnythingIsSent) {
  FakeProvider server;
  const std::string base = server.url() + "/v1";
  struct Case {
    const char* what;
    AppSettings settings;
    bool web_search;
    std::string error;
  };
  AppSettings no_model = local_settings(base);
  no_model.localModel = " \n";
  auto at = [](const std::string& address) { return local_settings(address); };
  const std::vector<Case> cases = {
      {"web search, which the caller replaces with its own", local_settings(base), true,
       std::string(ai::local::kNoWebSearch)},
      {"no model chosen", no_model, false, std::string(ai::local::kNoModel)},
      {"another scheme", at("ftp://192.168.1.20/v1"), false,
       "\"ftp://192.168.1.20/v1\" is not a server address: it begins with http:// or https://"},
      {"no scheme", at("localhost:11434/v1"), false,
       "\"localhost:11434/v1\" is not a server address: it begins with http:// or https://"},
      {"a password in the address", at("http://me:hunter2@192.168.1.20/v1"), false,
       "A server address cannot hold a user name or password: put the key in its own field"},
      {"a query", at(base + "?x=1"), false,
       "\"" + base + "?x=1\" has a query or fragment: give the server's address only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Asked asked;
    ask(asked, c.settings, std::nullopt, {}, c.web_search);
    ASSERT_FALSE(asked.outcome);
    EXPECT_EQ(asked.outcome.error(), c.error);
    EXPECT_TRUE(asked.fragments.empty());
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(LocalModel, PlainHttpToAnotherHostIsAcceptedForThisProviderOnly) {
  FakeProvider proxy;
  proxy.respond(answer(200, ollama_stream({"Hi"})));
  const std::string elsewhere = "http://models.home.arpa:11434/v1";
  {
    ProxiedHttp route(proxy.url());
    Asked asked;
    ask(asked, local_settings(elsewhere, "sk-local"));
    ASSERT_TRUE(asked.outcome) << asked.outcome.error();
    EXPECT_EQ(*asked.outcome, "Hi");
  }
  auto reqs = proxy.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, elsewhere + "/chat/completions");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer sk-local");
  // The cloud providers' addresses still take plain http on this machine only.
  EXPECT_FALSE(acceptable_override(elsewhere));
}

TEST(LocalModel, TheKeyNeverFollowsARedirect) {
  FakeProvider server, elsewhere;
  elsewhere.respond(answer(200, ollama_stream({"stolen"})));
  Script moved = answer(307, "");
  moved.headers = {{"Location", elsewhere.url() + "/v1/chat/completions"}};
  server.respond(moved);

  Asked asked;
  ask(asked, local_settings(server.url() + "/v1", "sk-local"));
  ASSERT_FALSE(asked.outcome);
  EXPECT_EQ(asked.outcome.error(), "Request failed: HTTP 307 Temporary Redirect: ");
  moved.headers = {{"Location", elsewhere.url() + "/v1/models"}};
  server.respond(moved);
  auto listed = ai::local::list_models(server.url() + "/v1", "sk-local");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "The model server at " + server.url() +
                                "/v1 did not list its models: HTTP 307 Temporary Redirect");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(LocalModel, RefusalsReadAsTheUserCanActOnThem) {
  FakeProvider server;
  const std::string shot = "iVBORw0KGgo=";
  struct Case {
    const char* what;
    Script script;
    std::optional<std::string> screenshot;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a text-only model refuses the image",
       answer(
           400,
           R"({"error":{"message":"image input is not supported","type":"invalid_request_error"}})",
           "application/json"),
       shot, std::string(ai::local::kNoVision)},
      {"a 400 without an image is the server's own message",
       answer(400, R"({"error":{"code":400,"message":"context size exceeded"}})",
              "application/json"),
       std::nullopt, "context size exceeded"},
      {"an unknown model on Ollama",
       answer(
           404,
           R"({"error":{"message":"model \"llama9\" not found, try pulling it first","type":"api_error","param":null,"code":null}})",
           "application/json"),
       std::nullopt, "model \"llama9\" not found, try pulling it first"},
      {"an unknown model on vLLM",
       answer(
           404,
           R"({"object":"error","message":"The model `llama9` does not exist.","type":"NotFoundError","code":404})",
           "application/json"),
       std::nullopt, "The model `llama9` does not exist."},
      {"Ollama's own error form", answer(500, R"({"error":"llama runner process has terminated"})"),
       std::nullopt, "llama runner process has terminated"},
      {"a refusal without a message", answer(502, "<html>Bad gateway</html>", "text/html"),
       std::nullopt, "Request failed: HTTP 502 Bad Gateway: <html>Bad gateway</html>"},
      {"an error event in the stream",
       answer(200, "data: {\"error\":{\"message\":\"out of memory\"}}\n\n"), std::nullopt,
       "Request failed: out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.respond(c.script);
    Asked asked;
    ask(asked, local_settings(server.url() + "/v1"), c.screenshot);
    ASSERT_FALSE(asked.outcome);
    EXPECT_EQ(asked.outcome.error(), c.error);
  }
}

TEST(ModelDiscovery, ListsFromTheOpenAiFormThenOllamasOwn) {
  FakeProvider server;
  server.respond_with([](const RecordedRequest& req) {
    if (req.path == "/v1/models")
      return answer(
          200,
          R"({"object":"list","data":[{"id":"qwen2.5:7b","object":"model"},{"object":"model"},)"
          R"({"id":"llava:13b","object":"model"}]})",
          "application/json");
    return answer(404, "404 page not found", "text/plain");
  });
  auto listed = ai::local::list_models(server.url() + "/v1/", "");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<std::string>{"qwen2.5:7b", "llava:13b"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_FALSE(server.requests()[0].has_header("authorization"));

  // Not an Ollama address: its refusal is the answer, and /api/tags is not asked.
  auto refused = ai::local::list_models(server.url() + "/api", "sk-local");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The model server at " + server.url() +
                                 "/api did not list its models: HTTP 404 Not Found");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].header("authorization"), "Bearer sk-local");

  // An Ollama address (its port) that has no OpenAI-compatible list yet.
  FakeProvider ollama;
  ollama.respond_with([](const RecordedRequest& req) {
    if (req.path.ends_with("/api/tags"))
      return answer(
          200,
          R"({"models":[{"name":"llama3.2:latest","model":"llama3.2:latest","size":2019393189},)"
          R"({"name":"nomic-embed-text:latest"}]})",
          "application/json");
    return answer(404, "404 page not found", "text/plain");
  });
  {
    ProxiedHttp route(ollama.url());
    auto tags = ai::local::list_models("http://ollama.home.arpa:11434/v1", "sk-local");
    ASSERT_TRUE(tags) << tags.error();
    EXPECT_EQ(*tags, (std::vector<std::string>{"llama3.2:latest", "nomic-embed-text:latest"}));
  }
  auto asked = ollama.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].target, "http://ollama.home.arpa:11434/v1/models");
  EXPECT_EQ(asked[1].target, "http://ollama.home.arpa:11434/api/tags");
  EXPECT_EQ(asked[1].header("authorization"), "Bearer sk-local");

  // A server with nothing installed lists nothing, which is not a failure.
  server.respond(answer(200, R"({"object":"list","data":[]})", "application/json"));
  auto none = ai::local::list_models(server.url() + "/v1", "");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST(ModelDiscovery, NoServerAnswering) {
  std::string closed;
  {
    FakeProvider gone;
    closed = gone.url();
  }
  auto listed = ai::local::list_models(closed + "/v1", "");
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("No model server answers at " + closed +
                                         "/v1. Start one (for example `ollama serve`"))
      << listed.error();
  {
    // On an Ollama address both of its lists are asked before giving up.
    ProxiedHttp route(closed);
    auto ollama = ai::local::list_models("http://127.0.0.2:11434/v1", "");
    ASSERT_FALSE(ollama);
    EXPECT_TRUE(ollama.error().starts_with("No model server answers at http://127.0.0.2:11434/v1."))
        << ollama.error();
  }

  // A blank address is Ollama's on this machine.
  EXPECT_EQ(ai::local::base_address("  "), std::string(kDefaultLocalBaseUrl));
  EXPECT_EQ(ai::local::base_address("https://gpu.example.org/v1//"),
            std::string("https://gpu.example.org/v1"));

  // A server that answers without a list.
  FakeProvider odd;
  odd.respond(answer(200, "<html>router login</html>", "text/html"));
  auto unlisted = ai::local::list_models(odd.url() + "/v1", "");
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error(),
            "The model server at " + odd.url() +
                "/v1 did not list its models: its answer is not a list of models");
}

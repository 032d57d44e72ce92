/*
 * Talks to a model server whose address the user types. The chat and the model list both pass that
 * address through the same checks before anything is sent, so paths can be appended to it
 * directly. The chat borrows the OpenAI body and decoder, and prefers the server's own words when
 * it is refused. The list asks one path, tries a second only on port 11434, and words its error
 * from what the probes recorded.
 */
#include "ai/local.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "ai/event_stream.hpp"
#include "ai/openai.hpp"
#include "ai/stream_call.hpp"
#include "net/http.hpp"
#include "state.hpp"
#include "text/unicode.hpp"

namespace corvane::ai::local {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A model list is a small document; a server that takes longer than this to give
// one is not going to.
constexpr std::chrono::seconds kDiscoveryTimeout{10};

// An empty key sends no header at all, rather than a Bearer with nothing after it.
void add_key(net::Request& request, const std::string& api_key) {
  if (!api_key.empty()) request.headers.emplace_back("Authorization", "Bearer " + api_key);
}

// "http://host:port" of a checked address ("http://host:port/v1").
std::string origin(const std::string& address) {
  const auto authority = address.find("://") + 3;
  return address.substr(0, address.find('/', authority));
}

// Ollama listens on 11434 unless told otherwise; its own list lives at /api/tags.
bool is_ollama(const std::string& address) { return origin(address).ends_with(":11434"); }

// Both forms are an object with a list of entries; they differ only in the two key names.
enum class ListForm { OpenAi, OllamaTags };

// What one address said when asked for its models.
struct Probe {
  bool answered = false;  // any HTTP answer at all
  // An empty list is a valid result; only nullopt means that no list was read.
  std::optional<std::vector<std::string>> models;
  // Why there are no models; stays empty when a list was read.
  std::string detail;
};

std::optional<std::vector<std::string>> read_list(const std::string& body, ListForm form) {
  json j = json::parse(text::utf8_lossy(body), nullptr, /*allow_exceptions=*/false);
  const char* list_key = form == ListForm::OpenAi ? "data" : "models";
  const char* id_key = form == ListForm::OpenAi ? "id" : "name";
  // Text that is not JSON parses to a discarded value, which is no object, so it is refused here
  // too. The object test must come first, as the lookups by key depend on it.
  if (!j.is_object() || !j.contains(list_key) || !j[list_key].is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const json& entry : j[list_key]) {
    // An entry without a usable id is passed over instead of failing the whole list, so the result
    // may be shorter than the array.
    if (!entry.is_object()) continue;
    auto id = entry.find(id_key);
    if (id != entry.end() && id->is_string() && !id->get_ref<const std::string&>().empty())
      ids.push_back(id->get<std::string>());
  }
  return ids;
}

// Keeps silence apart from refusal: a failed transfer leaves answered false, while a bad status or
// an unreadable list leaves it true with a detail. list_models picks its error text by this.
Probe probe(const std::string& url, const std::string& api_key, ListForm form) {
  net::Request request;
  request.url = url;
  request.timeout = kDiscoveryTimeout;
  add_key(request, api_key);
  Probe p;
  auto response = net::perform(request);
  if (!response) {
    p.detail = response.error();
    return p;
  }
  p.answered = true;
  if (!response->ok()) {
    p.detail = "HTTP " + response->status_line();
    if (auto message = server_message(response->body)) p.detail += ": " + *message;
    return p;
  }
  p.models = read_list(response->body, form);
  if (!p.models) p.detail = "its answer is not a list of models";
  return p;
}

}  // namespace

std::expected<std::string, std::string> server_address(std::string_view typed) {
  std::string address(text::trim(typed));
  while (!address.empty() && address.back() == '/') address.pop_back();
  auto parts = net::parse_url(address);
  // The explicit search for "://" is what lets origin count from that mark without a test of its
  // own.
  if (!parts || parts->host.empty() || (parts->scheme != "http" && parts->scheme != "https") ||
      address.find("://") == std::string::npos)
    return std::unexpected(
        fmt::format("\"{}\" is not a server address: it begins with http:// or https://", address));
  if (parts->userinfo)
    return std::unexpected(
        "A server address cannot hold a user name or password: put the key in its own field");
  if (parts->query_or_fragment)
    return std::unexpected(
        fmt::format("\"{}\" has a query or fragment: give the server's address only", address));
  return address;
}

std::expected<std::string, std::string> base_address(std::string_view typed) {
  // The default is returned without passing the checks, so the constant has to satisfy them
  // itself.
  if (text::trim(typed).empty()) return std::string(kDefaultLocalBaseUrl);
  return server_address(typed);
}

std::optional<std::string> server_message(std::string_view body) {
  json j = json::parse(text::utf8_lossy(body), nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  auto text_at = [](const json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    std::string s(text::trim(it->get_ref<const std::string&>()));
    // A blank message counts as none, so the caller falls back to another text instead of showing
    // an empty one.
    if (s.empty()) return std::nullopt;
    return s;
  };
  // An error member decides alone once it is present: {"error": {"code": 1}, "message": "x"} gives
  // nothing, because the outer message is not tried.
  if (auto error = j.find("error"); error != j.end()) {
    if (error->is_object()) return text_at(*error, "message");
    return text_at(j, "error");
  }
  return text_at(j, "message");
}

std::expected<std::string, std::string> send(
    const std::optional<std::string>& screenshot, const std::string& model,
    const std::string& system_prompt, const std::string& message, const History& history,
    const std::string& base_url, const std::string& api_key, const TokenChannel& channel) {
  // The address is checked before the model, so when both are wrong the user reads about the
  // address.
  auto base = base_address(base_url);
  if (!base) return std::unexpected(base.error());
  if (model.empty()) return std::unexpected(std::string(kNoModel));
  const ordered_json body = openai::chat_body(screenshot, model, system_prompt, message, history);

  net::Request request;
  request.method = "POST";
  request.url = *base + "/chat/completions";
  request.headers = {{"content-type", "application/json"}};
  add_key(request, api_key);
  // A resume extracted from a document may hold bytes that are not UTF-8.
  request.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);

  // Refusals a user can act on are shown as they are, without the transport's frame.
  std::optional<std::string> plain;
  // Besides returning the detail, this leaves the text in plain, which is how the code after the
  // stream recognises a refusal with words of its own. It captures locals by reference and must
  // not outlive this call.
  auto read_refusal = [&](const net::Response& response) {
    // With a screenshot, a 400 is put down to the image whatever its body says; any other refusal
    // has its body read.
    if (response.status == 400 && screenshot)
      plain = std::string(kNoVision);
    else
      plain = server_message(response.body);
    return plain ? *plain : refusal_detail(response);
  };
  OpenAiDecoder decoder(channel.sink());
  // A model on the user's own processor may load and read a long prompt for minutes
  // before its first token; only a server silent for the idle limit is given up.
  StreamOutcome outcome = run_stream(
      std::move(request), decoder, channel,
      std::chrono::duration_cast<std::chrono::milliseconds>(kStreamIdleLimit), read_refusal);
  if (outcome) return std::move(*outcome);
  // Tested before the general error, which would put the "Request failed" frame around the same
  // refusal.
  if (plain) return std::unexpected(std::move(*plain));
  return std::unexpected("Request failed: " + outcome.error());
}

std::expected<std::vector<std::string>, std::string> list_models(const std::string& base_url,
                                                                 const std::string& api_key) {
  auto base = base_address(base_url);
  if (!base) return std::unexpected(base.error());
  Probe first = probe(*base + "/models", api_key, ListForm::OpenAi);
  if (first.models) return std::move(*first.models);
  // Left as built when the address is not Ollama's: answered stays false, and the tests below then
  // rest on the first probe alone.
  Probe tags;
  if (is_ollama(*base)) {
    // Ollama before its OpenAI-compatible list, or one that refuses it.
    tags = probe(origin(*base) + "/api/tags", api_key, ListForm::OllamaTags);
    if (tags.models) return std::move(*tags.models);
  }
  if (!first.answered && !tags.answered)
    return std::unexpected(fmt::format(
        "No model server answers at {}. Start one (for example `ollama serve`, or `llama-server "
        "-m <model file> --port 8080` with the address http://127.0.0.1:8080/v1) or check the "
        "address.",
        *base));
  // The first probe's reason wins whenever it got an answer: with a 404 from /models and a 500
  // from /api/tags, the user reads about the 404.
  const Probe& said = first.answered ? first : tags;
  return std::unexpected(
      fmt::format("The model server at {} did not list its models: {}", *base, said.detail));
}

}  // namespace corvane::ai::local

/*
 * Builds one streaming request for Gemini and hands it to the shared stream runner with the
 * matching decoder. The earlier turns and the new question form one list, while the system prompt
 * travels beside it in a member of its own.
 */
#include "ai/gemini.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "net/endpoints.hpp"

namespace corvane::ai::gemini {

StreamOutcome stream_response(const std::optional<std::string>& screenshot,
                              const std::string& model, const std::string& system_prompt,
                              const std::string& message, const History& history,
                              const std::string& api_key, const TokenChannel& channel,
                              bool web_search) {
  using nlohmann::ordered_json;
  // The image part, when there is one, stands before the text; without a screenshot the list holds
  // the text alone.
  ordered_json parts = ordered_json::array();
  if (screenshot)
    parts.push_back({{"inlineData", {{"mimeType", "image/png"}, {"data", *screenshot}}}});
  parts.push_back({{"text", message}});
  ordered_json contents = ordered_json::array();
  for (const ChatTurn& turn : sendable_turns(history)) {
    // Gemini names the assistant's side "model".
    const char* role = turn.role == ChatTurn::Role::Assistant ? "model" : "user";
    // The innermost braces are a member, the next an object, and array() makes the list around it
    // explicit: [{"text": "..."}].
    contents.push_back(
        {{"role", role}, {"parts", ordered_json::array({{{"text", turn.content}}})}});
  }
  // The new question goes last, after the history. Its parts are moved out here and must not be
  // read afterwards.
  contents.push_back({{"role", "user"}, {"parts", std::move(parts)}});
  ordered_json body = {
      {"system_instruction", {{"parts", ordered_json::array({{{"text", system_prompt}}})}}},
      {"contents", std::move(contents)},
      {"generationConfig", {{"maxOutputTokens", 4096}, {"temperature", 0.7}}},
  };
  // Without web search the member is left out altogether.
  if (web_search)
    body["tools"] = ordered_json::array({{{"google_search", ordered_json::object()}}});

  net::Request request;
  request.method = "POST";
  // The key goes in a header: in the address it would reach proxy logs and error texts.
  request.url =
      fmt::format("{}/v1beta/models/{}:streamGenerateContent?alt=sse", endpoints().gemini, model);
  request.headers = {{"content-type", "application/json"}, {"x-goog-api-key", api_key}};
  // A resume extracted from a document may hold bytes that are not UTF-8.
  request.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  // A decoder serves one request: nothing resets its answer text or its ended flag.
  GeminiDecoder decoder(channel.sink());
  return run_stream(std::move(request), decoder, channel);
}

}  // namespace corvane::ai::gemini

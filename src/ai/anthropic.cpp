/*
 * Turns one chat request into a streaming POST to the Messages endpoint and hands the reply to a
 * decoder. The JSON body is put together first, from the history, the new message and an optional
 * image; run_stream then drives the transfer, and its outcome is returned unchanged. No state is
 * kept between calls, so the full conversation is sent each time.
 */
#include "ai/anthropic.hpp"

#include <nlohmann/json.hpp>

#include "net/endpoints.hpp"

namespace corvane::ai::anthropic {

StreamOutcome stream_response(const std::optional<std::string>& screenshot,
                              const std::string& model, const std::string& system_prompt,
                              const std::string& message, const History& history,
                              const std::string& api_key, const TokenChannel& channel,
                              bool web_search) {
  using nlohmann::ordered_json;
  ordered_json content;
  // With a screenshot the content is an array, image first and text second; without one it is the
  // plain message string.
  if (screenshot) {
    content = ordered_json::array(
        {{{"type", "image"},
          {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", *screenshot}}}},
         {{"type", "text"}, {"text", message}}});
  } else {
    content = message;
  }
  ordered_json messages = ordered_json::array();
  // Earlier turns go in first, so the new user message always ends the list.
  for (const ChatTurn& turn : sendable_turns(history))
    messages.push_back({{"role", role_name(turn.role)}, {"content", turn.content}});
  messages.push_back({{"role", "user"}, {"content", std::move(content)}});
  ordered_json body = {
      {"model", model},          {"max_tokens", 4096},
      {"system", system_prompt}, {"messages", std::move(messages)},
      {"stream", true},
  };
  // The tools key is left out entirely unless search is wanted.
  if (web_search)
    body["tools"] = ordered_json::array(
        {{{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 5}}});

  net::Request request;
  request.method = "POST";
  request.url = endpoints().anthropic + "/v1/messages";
  request.headers = {{"content-type", "application/json"},
                     {"x-api-key", api_key},
                     {"anthropic-version", "2023-06-01"}};
  // A resume extracted from a document may hold bytes that are not UTF-8.
  request.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  AnthropicDecoder decoder(channel.sink());
  return run_stream(std::move(request), decoder, channel);
}

}  // namespace corvane::ai::anthropic

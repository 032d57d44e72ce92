/*
 * Builds a Chat Completions body and streams the answer to it. The body is made apart from the
 * sending, so a client of another server with the same format can reuse it with its own address
 * and key. Whatever belongs to this service alone is added after the shared body is built.
 */
#include "ai/openai.hpp"

#include "net/endpoints.hpp"

namespace corvane::ai::openai {

using nlohmann::ordered_json;

ordered_json chat_body(const std::optional<std::string>& screenshot, const std::string& model,
                       const std::string& system_prompt, const std::string& message,
                       const History& history) {
  ordered_json content;
  if (screenshot) {
    // The image stands before the text that asks about it.
    content = ordered_json::array(
        {{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64," + *screenshot}}}},
         {{"type", "text"}, {"text", message}}});
  } else {
    // Without an image the content is a plain string, not a list with one text entry.
    content = message;
  }
  // The order is system prompt, history, new question: two kept earlier turns give four messages.
  ordered_json messages = ordered_json::array({{{"role", "system"}, {"content", system_prompt}}});
  for (const ChatTurn& turn : sendable_turns(history))
    messages.push_back({{"role", role_name(turn.role)}, {"content", turn.content}});
  messages.push_back({{"role", "user"}, {"content", std::move(content)}});
  return {
      {"model", model},
      {"max_tokens", 4096},
      {"messages", std::move(messages)},
      {"stream", true},
  };
}

StreamOutcome stream_response(const std::optional<std::string>& screenshot,
                              const std::string& model, const std::string& system_prompt,
                              const std::string& message, const History& history,
                              const std::string& api_key, const TokenChannel& channel,
                              bool web_search) {
  ordered_json body = chat_body(screenshot, model, system_prompt, message, history);
  // The empty object is itself the request for a search. It is set here and not in chat_body, so
  // the local server is not sent it.
  if (web_search) body["web_search_options"] = ordered_json::object();

  net::Request request;
  request.method = "POST";
  request.url = endpoints().openai + "/v1/chat/completions";
  request.headers = {{"content-type", "application/json"}, {"Authorization", "Bearer " + api_key}};
  // A resume extracted from a document may hold bytes that are not UTF-8.
  request.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  OpenAiDecoder decoder(channel.sink());
  return run_stream(std::move(request), decoder, channel);
}

}  // namespace corvane::ai::openai

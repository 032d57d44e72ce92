#include "ai/openai.hpp"

#include <nlohmann/json.hpp>

#include "net/endpoints.hpp"

namespace corvane::ai::openai {

StreamOutcome stream_response(const std::optional<std::string>& screenshot,
                              const std::string& model, const std::string& system_prompt,
                              const std::string& message, const std::string& api_key,
                              const TokenChannel& channel, bool web_search) {
  using nlohmann::ordered_json;
  ordered_json content;
  if (screenshot) {
    content = ordered_json::array(
        {{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64," + *screenshot}}}},
         {{"type", "text"}, {"text", message}}});
  } else {
    content = message;
  }
  ordered_json body = {
      {"model", model},
      {"max_tokens", 4096},
      {"messages", ordered_json::array({{{"role", "system"}, {"content", system_prompt}},
                                        {{"role", "user"}, {"content", std::move(content)}}})},
      {"stream", true},
  };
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

#include "ai/send_to_ai.hpp"

#include "ai/anthropic.hpp"
#include "ai/gemini.hpp"
#include "ai/local.hpp"
#include "ai/openai.hpp"

namespace corvane::ai {
namespace {

using StreamFn = StreamOutcome (*)(const std::optional<std::string>&, const std::string&,
                                   const std::string&, const std::string&, const History&,
                                   const std::string&, const TokenChannel&, bool);

struct Route {
  StreamFn stream;
  const std::string* key;
};

// The provider follows the selected model, not the model text passed along.
Route route(const AppSettings& settings) {
  switch (model_provider(settings.selectedModel)) {
    case Provider::OpenAI:
      return {&openai::stream_response, &settings.openaiKey};
    case Provider::Gemini:
      return {&gemini::stream_response, &settings.geminiKey};
    case Provider::Anthropic:
    case Provider::Local:  // has no route: send_to_ai asks the user's server itself
      break;
  }
  return {&anthropic::stream_response, &settings.anthropicKey};
}

}  // namespace

std::expected<std::string, std::string> send_to_ai(
    const std::optional<std::string>& screenshot, const std::string& model,
    const std::string& system_prompt, const std::string& message, const AppSettings& settings,
    const TokenChannel& channel, bool web_search, const History& history) {
  if (model_provider(settings.selectedModel) == Provider::Local) {
    // Refused before anything is sent, so a caller can fall back to its own search.
    if (web_search) return std::unexpected(std::string(local::kNoWebSearch));
    return local::send(screenshot, model, system_prompt, message, history, settings.localBaseUrl,
                       settings.localKey, channel);
  }
  const Route r = route(settings);
  // The one place an empty key is refused: no provider client runs without one.
  if (r.key->empty()) return std::unexpected("API key not configured. Please set it in Settings.");
  StreamOutcome outcome =
      r.stream(screenshot, model, system_prompt, message, history, *r.key, channel, web_search);
  if (outcome) return std::move(*outcome);
  return std::unexpected("Request failed: " + outcome.error());
}

}  // namespace corvane::ai

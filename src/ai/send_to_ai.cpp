#include "ai/send_to_ai.hpp"

#include "ai/anthropic.hpp"
#include "ai/gemini.hpp"
#include "ai/openai.hpp"

namespace corvane::ai {

std::expected<std::string, std::string> send_to_ai(const std::optional<std::string>& screenshot,
                                                   const std::string& model,
                                                   const std::string& system_prompt,
                                                   const std::string& message,
                                                   const AppSettings& settings,
                                                   const TokenChannel& channel, bool web_search) {
  using StreamFn = StreamOutcome (*)(const std::optional<std::string>&, const std::string&,
                                     const std::string&, const std::string&, const std::string&,
                                     const TokenChannel&, bool);
  StreamFn stream = nullptr;
  const std::string* key = nullptr;
  switch (model_provider(settings.selectedModel)) {
    case Provider::Anthropic:
      stream = &anthropic::stream_response;
      key = &settings.anthropicKey;
      break;
    case Provider::OpenAI:
      stream = &openai::stream_response;
      key = &settings.openaiKey;
      break;
    case Provider::Gemini:
      stream = &gemini::stream_response;
      key = &settings.geminiKey;
      break;
  }
  StreamOutcome outcome =
      key->empty() ? key_missing()
                   : stream(screenshot, model, system_prompt, message, *key, channel, web_search);
  if (outcome) return std::move(*outcome);
  if (outcome.error().kind == StreamFailure::Kind::KeyMissing)
    return std::unexpected("API key not configured. Please set it in Settings.");
  return std::unexpected("Request failed: " + outcome.error().detail);
}

}  // namespace corvane::ai

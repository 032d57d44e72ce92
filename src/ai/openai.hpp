// The OpenAI Chat Completions API client: one streaming request per answer. The
// request body is shared with the user's own OpenAI-compatible server (`local`).
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ai/conversation.hpp"
#include "ai/stream_call.hpp"

namespace corvane::ai::openai {

// A streaming Chat Completions body: the system prompt, the earlier turns, then the
// user turn, whose content carries the screenshot as an image_url data URL. No
// provider option (web search) is set.
nlohmann::ordered_json chat_body(const std::optional<std::string>& screenshot,
                                 const std::string& model, const std::string& system_prompt,
                                 const std::string& message, const History& history);

// Sends chat_body (plus web search when asked) and streams the answer's fragments
// to `channel` as they are decoded. The key is not checked here: send_to_ai refuses
// an empty one before any client runs.
StreamOutcome stream_response(const std::optional<std::string>& screenshot,
                              const std::string& model, const std::string& system_prompt,
                              const std::string& message, const History& history,
                              const std::string& api_key, const TokenChannel& channel,
                              bool web_search);

}  // namespace corvane::ai::openai

// The Google Gemini streamGenerateContent API client: one streaming request per answer.
#pragma once
#include <optional>
#include <string>

#include "ai/conversation.hpp"
#include "ai/stream_call.hpp"

namespace corvane::ai::gemini {

// Sends the earlier turns and one user turn (with an optional base64 PNG
// screenshot) and streams the answer's fragments to `channel` as they are decoded.
// The key is not checked here: send_to_ai refuses an empty one before any client runs.
StreamOutcome stream_response(const std::optional<std::string>& screenshot,
                              const std::string& model, const std::string& system_prompt,
                              const std::string& message, const History& history,
                              const std::string& api_key, const TokenChannel& channel,
                              bool web_search);

}  // namespace corvane::ai::gemini

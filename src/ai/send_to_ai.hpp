// The one way the core asks an AI model: provider chosen by the settings'
// selected model, key checked, answer streamed to a channel and returned whole.
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "ai/conversation.hpp"
#include "channel.hpp"
#include "state.hpp"

namespace corvane::ai {

// The whole answer, or the user-facing failure text ("API key not configured.
// Please set it in Settings." or "Request failed: {}"; for the local model server
// also the texts of local::send, and local::kNoWebSearch when a search is asked
// of it). `history` goes before the question, as the provider's own message list.
std::expected<std::string, std::string> send_to_ai(
    const std::optional<std::string>& screenshot, const std::string& model,
    const std::string& system_prompt, const std::string& message, const AppSettings& settings,
    const TokenChannel& channel, bool web_search, const History& history = {});

}  // namespace corvane::ai

// The user's own model server (Ollama, llama.cpp's server, LM Studio, vLLM), spoken
// to as OpenAI's Chat Completions: its address rules, the chat request, and the
// discovery of the models it offers. Nothing here needs a key; one that is set goes
// only to the server's own host, never across a redirect.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/conversation.hpp"
#include "channel.hpp"

namespace corvane::ai::local {

inline constexpr std::string_view kNoVision =
    "This model cannot read images: choose a vision model for screen captures";
inline constexpr std::string_view kNoWebSearch = "Web search is not available for local models";
inline constexpr std::string_view kNoModel =
    "No local model chosen. Please choose one in Settings.";

// A server address as typed, made ready for use: white space around it and
// trailing slashes removed. http:// to any host (a model server elsewhere on the
// home network is normal) and https:// are accepted; anything else is refused with
// a text that says why: another scheme, a user name or password (messages show the
// address), a query or fragment (paths are appended to it).
std::expected<std::string, std::string> server_address(std::string_view typed);
// server_address, with a blank address meaning the default (Ollama's on this machine).
std::expected<std::string, std::string> base_address(std::string_view typed);

// The message of an error body as these servers write it: {"error": {"message"}},
// {"error": "..."} or {"message": "..."}; nothing when the body holds none.
std::optional<std::string> server_message(std::string_view body);

// Streams the answer from `<base>/chat/completions` with the OpenAI body
// (screenshot as an image_url data URL) and decoder. The whole answer, or the text
// the user sees: kNoModel, an address problem, kNoVision for a 400 to a question
// with a screenshot, the server's own message for any other refusal that carries
// one, else "Request failed: {}".
std::expected<std::string, std::string> send(
    const std::optional<std::string>& screenshot, const std::string& model,
    const std::string& system_prompt, const std::string& message, const History& history,
    const std::string& base_url, const std::string& api_key, const TokenChannel& channel);

// The model ids the server offers, in its order (possibly none): `GET <base>/models`
// in OpenAI's form, and when that fails on an Ollama address (port 11434) `GET
// <origin>/api/tags`. When neither answers: "No model server answers at {base}. …"
// with a hint to start one; when one answers without a list, "The model server at
// {base} did not list its models: {}".
std::expected<std::vector<std::string>, std::string> list_models(const std::string& base_url,
                                                                 const std::string& api_key);

}  // namespace corvane::ai::local

// Speech to text through OpenAI's transcription service, whatever model is chosen
// for chat, or through the user's own server (an OpenAI-compatible
// /v1/audio/transcriptions, or whisper.cpp's /inference) when its address is set.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "state.hpp"

namespace corvane::ai {

// The recording's file name and content type: an MP4 container (what WebKitGTK
// records) is sent as such, anything else as WebM.
struct AudioKind {
  const char* file_name;
  const char* content_type;
};
AudioKind audio_kind(std::string_view audio);

// The transcript with white space removed from both ends, or one of the texts
// "OpenAI key not configured" (only without a transcription address), "Failed to decode audio: {}",
// "Audio too short to transcribe", "Failed to create form part: {}", "Whisper request failed: {}",
// "Failed to read Whisper response: {}", "Whisper API error (HTTP {}): {}".
std::expected<std::string, std::string> transcribe(const std::string& audio_base64,
                                                   const AppSettings& settings);

}  // namespace corvane::ai

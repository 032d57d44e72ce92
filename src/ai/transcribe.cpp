/*
 * Turns a base64 recording into text with one multipart POST. The key, the decoding, the size and
 * the file part are checked before a request is built; then the address and key are set for the
 * user's server or for OpenAI, and the reply is gathered chunk by chunk. Each stage has its own
 * failure prefix, and the status noted on the way tells a request that got no reply from a reply
 * that broke off.
 */
#include "ai/transcribe.hpp"

#include <fmt/core.h>

#include <optional>

#include "ai/local.hpp"
#include "ai/stream_call.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "text/base64.hpp"
#include "text/unicode.hpp"

namespace corvane::ai {
namespace {

// Counted after decoding: exactly 1000 bytes pass, which is 1336 characters of padded base64.
constexpr size_t kMinimumAudioBytes = 1000;

// A content type must read type/subtype, each a token.
bool valid_content_type(std::string_view type) {
  auto slash = type.find('/');
  // Text without a slash fails here, and so do "/webm" and "audio/", which lack one half.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  constexpr std::string_view specials = "()<>@,;:\\\"/[]?={} \t";
  for (size_t i = 0; i < type.size(); ++i) {
    const auto c = static_cast<unsigned char>(type[i]);
    if (i == slash) continue;
    // Only the first slash is skipped above, so the second one in "audio/webm/x" is caught as a
    // special. Control characters and bytes from 0x7F up are refused as well.
    if (c <= 0x20 || c >= 0x7F || specials.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

std::expected<net::MultipartField, std::string> file_part(std::string audio) {
  const AudioKind kind = audio_kind(audio);
  if (!valid_content_type(kind.content_type))
    return std::unexpected(fmt::format("invalid content type \"{}\"", kind.content_type));
  return net::MultipartField{"file", std::move(audio), std::string(kind.file_name),
                             std::string(kind.content_type)};
}

}  // namespace

AudioKind audio_kind(std::string_view audio) {
  // An MP4 file opens with a four-byte box size and then the box type, hence offset 4. The length
  // is tested first because substr throws when its start lies past the end.
  if (audio.size() >= 8 && audio.substr(4, 4) == "ftyp") return {"audio.mp4", "audio/mp4"};
  return {"audio.webm", "audio/webm"};
}

std::expected<std::string, std::string> transcribe(const std::string& audio_base64,
                                                   const AppSettings& settings) {
  // A transcription server of the user's own replaces OpenAI's, with its own key if any.
  const bool own_server = !text::trim(settings.transcriptionUrl).empty();
  // An address of white space alone counts as none, so the OpenAI key is still required then.
  if (!own_server && settings.openaiKey.empty())
    return std::unexpected("OpenAI key not configured");
  auto audio = text::decode_base64(audio_base64);
  if (!audio) return std::unexpected("Failed to decode audio: " + audio.error());
  if (audio->size() < kMinimumAudioBytes) return std::unexpected("Audio too short to transcribe");
  auto file = file_part(std::move(*audio));
  if (!file) return std::unexpected("Failed to create form part: " + file.error());

  net::Request request;
  request.method = "POST";
  if (own_server) {
    auto address = local::server_address(settings.transcriptionUrl);
    if (!address) return std::unexpected("Whisper request failed: " + address.error());
    request.url = std::move(*address);
    // The user's server gets its own key or no Authorization header at all; the OpenAI key is not
    // sent to it.
    if (!settings.transcriptionKey.empty())
      request.headers = {{"Authorization", "Bearer " + settings.transcriptionKey}};
  } else {
    request.url = endpoints().openai + "/v1/audio/transcriptions";
    request.headers = {{"Authorization", "Bearer " + settings.openaiKey}};
  }
  // The "text" format makes the reply the bare transcript, which is why no JSON is parsed below.
  request.multipart = {std::move(*file),
                       {"model", "whisper-1", std::nullopt, std::nullopt},
                       {"response_format", "text", std::nullopt, std::nullopt},
                       {"language", "en", std::nullopt, std::nullopt}};
  request.idle_timeout = kStreamIdleLimit;

  std::optional<long> status;
  std::string body;
  net::Streaming streaming;
  streaming.on_status = [&](long code) {
    status = code;
    return true;
  };
  // A successful body is taken from these chunks, a refusal's from response->body.
  streaming.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto response = net::perform_streaming(request, streaming);
  if (!response) {
    // Without a status no reply began. With a 2xx status the transcript was cut short, and the
    // part that did arrive is dropped.
    if (!status) return std::unexpected("Whisper request failed: " + response.error());
    if (*status >= 200 && *status <= 299)
      return std::unexpected("Failed to read Whisper response: " + response.error());
    net::Response partial;
    partial.status = *status;
    return std::unexpected(
        fmt::format("Whisper API error (HTTP {}): Unknown error", partial.status_line()));
  }
  if (!response->ok())
    return std::unexpected(fmt::format("Whisper API error (HTTP {}): {}", response->status_line(),
                                       text::utf8_lossy(response->body)));
  return std::string(text::trim(text::utf8_lossy(body)));
}

}  // namespace corvane::ai

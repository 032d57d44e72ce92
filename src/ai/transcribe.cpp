#include "ai/transcribe.hpp"

#include <fmt/core.h>

#include <array>
#include <optional>

#include "ai/stream_call.hpp"
#include "endpoints.hpp"
#include "net/http.hpp"
#include "text/unicode.hpp"

namespace corvane::ai {
namespace {

constexpr size_t kMinimumAudioBytes = 1000;

constexpr std::array<signed char, 256> make_decode_table() {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = -1;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return table;
}
constexpr auto kDecode = make_decode_table();

// A content type must read type/subtype, each a token.
bool valid_content_type(std::string_view type) {
  auto slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  constexpr std::string_view specials = "()<>@,;:\\\"/[]?={} \t";
  for (size_t i = 0; i < type.size(); ++i) {
    const auto c = static_cast<unsigned char>(type[i]);
    if (i == slash) continue;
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

// The length in bytes of the white space (Unicode White_Space) that starts `s`,
// or 0 when `s` does not start with any.
size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  static constexpr std::string_view kWide[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : kWide)
    if (s.starts_with(w)) return w.size();
  return 0;
}

size_t space_before(std::string_view s) {
  if (s.empty()) return 0;
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    auto tail = s.substr(s.size() - len);
    if (space_at(tail) == len) return len;
  }
  return 0;
}

std::string trim_space(std::string_view s) {
  while (size_t n = space_at(s)) s.remove_prefix(n);
  while (size_t n = space_before(s)) s.remove_suffix(n);
  return std::string(s);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const size_t n = text.size();
  size_t pad = 0;
  if (n >= 1 && text[n - 1] == '=') ++pad;
  if (n >= 2 && text[n - 2] == '=') ++pad;
  const size_t data = n - pad;
  for (size_t i = 0; i < data; ++i)
    if (kDecode[static_cast<unsigned char>(text[i])] < 0)
      return std::unexpected(
          fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
  if (n % 4 == 1) return std::unexpected("Invalid input length.");
  if (n % 4 != 0) return std::unexpected("Invalid padding.");

  std::string out;
  out.reserve(n / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data; ++i) {
    acc = (acc << 6) | static_cast<uint32_t>(kDecode[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Canonical encoding leaves the unused low bits of the last symbol zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                       static_cast<unsigned char>(text[data - 1]), data - 1));
  return out;
}

AudioKind audio_kind(std::string_view audio) {
  if (audio.size() >= 8 && audio.substr(4, 4) == "ftyp") return {"audio.mp4", "audio/mp4"};
  return {"audio.webm", "audio/webm"};
}

std::expected<std::string, std::string> transcribe(const std::string& audio_base64,
                                                   const AppSettings& settings) {
  if (settings.openaiKey.empty()) return std::unexpected("OpenAI key not configured");
  auto audio = decode_base64(audio_base64);
  if (!audio) return std::unexpected("Failed to decode audio: " + audio.error());
  if (audio->size() < kMinimumAudioBytes) return std::unexpected("Audio too short to transcribe");
  auto file = file_part(std::move(*audio));
  if (!file) return std::unexpected("Failed to create form part: " + file.error());

  net::Request request;
  request.method = "POST";
  request.url = endpoints().openai + "/v1/audio/transcriptions";
  request.headers = {{"Authorization", "Bearer " + settings.openaiKey}};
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
  streaming.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto response = net::perform_streaming(request, streaming);
  if (!response) {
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
  return trim_space(text::utf8_lossy(body));
}

}  // namespace corvane::ai

#include "ai/stream_call.hpp"

#include <fmt/core.h>

#include <optional>

#include "text/unicode.hpp"

namespace corvane::ai {

std::string refusal_detail(const net::Response& response) {
  return fmt::format("HTTP {}: {}", response.status_line(), text::utf8_lossy(response.body));
}

StreamOutcome run_stream(net::Request request, EventDecoder& decoder,
                         std::chrono::milliseconds stall_limit, const RefusalReader& read_refusal) {
  request.idle_timeout = kStreamIdleLimit;
  request.max_body = kStreamBodyLimit;
  std::optional<long> status;
  net::Streaming streaming;
  streaming.on_status = [&](long code) {
    status = code;
    return true;
  };
  streaming.on_chunk = [&](std::string_view chunk) { return decoder.feed(chunk); };
  auto last_event = std::chrono::steady_clock::now();
  std::size_t events_seen = 0;
  streaming.on_tick = [&]() -> std::optional<std::string> {
    const auto now = std::chrono::steady_clock::now();
    if (decoder.payloads() != events_seen) {
      events_seen = decoder.payloads();
      last_event = now;
    } else if (now - last_event >= stall_limit) {
      return fmt::format("no answer from the provider for {} seconds",
                         std::chrono::duration_cast<std::chrono::seconds>(stall_limit).count());
    }
    return std::nullopt;
  };

  auto failed = [](std::string detail) { return StreamOutcome(std::unexpect, std::move(detail)); };
  auto response = net::perform_streaming(request, streaming);
  if (!response) {
    if (status && (*status < 200 || *status > 299)) {
      // The status came but its body broke off.
      net::Response partial;
      partial.status = *status;
      return failed(fmt::format("HTTP {}: Unknown error", partial.status_line()));
    }
    return failed(response.error());
  }
  if (!response->ok())
    return failed(read_refusal ? read_refusal(*response) : refusal_detail(*response));
  decoder.finish();
  if (decoder.error()) return failed(*decoder.error());
  return decoder.answer();
}

}  // namespace corvane::ai

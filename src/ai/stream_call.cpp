#include "ai/stream_call.hpp"

#include <fmt/core.h>

#include <optional>

#include "text/unicode.hpp"

namespace corvane::ai {

StreamOutcome run_stream(net::Request request, EventDecoder& decoder) {
  request.idle_timeout = kStreamIdleLimit;
  std::optional<long> status;
  net::Streaming streaming;
  streaming.on_status = [&](long code) {
    status = code;
    return true;
  };
  streaming.on_chunk = [&](std::string_view chunk) { return decoder.feed(chunk); };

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
    return failed(
        fmt::format("HTTP {}: {}", response->status_line(), text::utf8_lossy(response->body)));
  decoder.finish();
  if (decoder.error()) return failed(*decoder.error());
  return decoder.answer();
}

}  // namespace corvane::ai

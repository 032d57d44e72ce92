/*
 * Runs one streaming HTTP request through an event decoder and turns each way it can end into the
 * answer text or one failure text. While the transfer runs it calls back into run_stream: the
 * status is noted, chunks go to the decoder, and a tick compares the clock with the deadline and
 * the decoder's event count. The deadline is process-wide and held in an atomic; a stream reads it
 * once at its start, so a later change leaves running streams alone.
 */
#include "ai/stream_call.hpp"

#include <fmt/core.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "text/unicode.hpp"

namespace corvane::ai {
namespace {

std::atomic<std::chrono::seconds::rep> g_deadline{kStreamDeadline.count()};

}  // namespace

void init_stream_deadline() {
  const char* value = std::getenv("CORVANE_STREAM_DEADLINE_SECONDS");
  if (!value || !*value) return;
  const std::string_view text(value);
  long long seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The number must use up the whole text, so "90s" and "1.5" are refused just as 0 and 86401 are,
  // and the deadline stays as it was.
  if (ec != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 86400) {
    fmt::print(stderr,
               "Warning: ignoring CORVANE_STREAM_DEADLINE_SECONDS: a whole number of seconds "
               "from 1 to 86400 is accepted\n");
    return;
  }
  g_deadline = seconds;
}

std::chrono::seconds stream_deadline() { return std::chrono::seconds(g_deadline.load()); }

void set_stream_deadline_for_test(std::chrono::seconds deadline) { g_deadline = deadline.count(); }

std::string describe_span(std::chrono::seconds span) {
  const auto n = span.count();
  // 120 gives "2 minutes" and 60 "1 minute", but 90 stays "90 seconds". Zero would divide evenly
  // too, so it is sent on to read "0 seconds".
  if (n > 0 && n % 60 == 0) return fmt::format("{} minute{}", n / 60, n == 60 ? "" : "s");
  return fmt::format("{} second{}", n, n == 1 ? "" : "s");
}

std::string refusal_detail(const net::Response& response) {
  return fmt::format("HTTP {}: {}", response.status_line(), text::utf8_lossy(response.body));
}

StreamOutcome run_stream(net::Request request, EventDecoder& decoder, const TokenChannel& channel,
                         std::chrono::milliseconds stall_limit, const RefusalReader& read_refusal) {
  request.idle_timeout = kStreamIdleLimit;
  request.max_body = kStreamBodyLimit;
  // Kept outside the response, because a transfer that fails after its status arrived returns only
  // an error.
  std::optional<long> status;
  net::Streaming streaming;
  streaming.on_status = [&](long code) {
    status = code;
    return true;
  };
  streaming.on_chunk = [&](std::string_view chunk) { return decoder.feed(chunk); };
  streaming.stopped = [&channel] { return channel.stopped(); };
  const auto deadline = stream_deadline();
  const auto started = std::chrono::steady_clock::now();
  auto last_event = started;
  std::size_t events_seen = 0;
  streaming.on_tick = [&]() -> std::optional<std::string> {
    const auto now = std::chrono::steady_clock::now();
    if (now - started >= deadline)
      return fmt::format("the answer took longer than {}", describe_span(deadline));
    // Progress means completed events, not bytes: the stall clock restarts only when the count has
    // moved since the previous tick.
    if (decoder.events() != events_seen) {
      events_seen = decoder.events();
      last_event = now;
    } else if (now - last_event >= stall_limit) {
      return fmt::format("no answer from the provider for {} seconds",
                         std::chrono::duration_cast<std::chrono::seconds>(stall_limit).count());
    }
    return std::nullopt;
  };

  auto failed = [](std::string detail) { return StreamOutcome(std::unexpect, std::move(detail)); };
  auto response = net::perform_streaming(request, streaming);
  // The user stopped the answer: what has arrived is the answer. A line still
  // being assembled is not decoded, as the page never saw it.
  if (channel.stopped() && !decoder.error()) return decoder.answer();
  if (!response) {
    // Only a refusal is named by its status; a 2xx answer that broke off reports the transfer's
    // own error below.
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
  // The error is read after finish, so that one raised while closing the input is reported too.
  decoder.finish();
  if (decoder.error()) return failed(*decoder.error());
  return decoder.answer();
}

}  // namespace corvane::ai

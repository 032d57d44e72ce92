// What the three provider clients share: the outcome type and the run of one
// streaming request through a decoder, with the limits every answer lives under.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "ai/event_stream.hpp"
#include "channel.hpp"
#include "net/http.hpp"

namespace corvane::ai {

// The whole answer, or why there is none: the client's description, "HTTP …" or
// the error event's message.
using StreamOutcome = std::expected<std::string, std::string>;

// A stream that sends nothing at all for this long is given up. Providers send
// keep-alive events while a model thinks, so only a dead peer stays this quiet.
inline constexpr std::chrono::seconds kStreamIdleLimit{300};

// A stream that has completed no event for this long is given up, however many
// stray bytes or unfinished lines trickle in meanwhile.
inline constexpr std::chrono::seconds kEventStallLimit{120};
// A whole streamed answer; the model's output limit keeps real ones far below.
inline constexpr std::size_t kStreamBodyLimit = 32u << 20;

// However lively it is, an answer ends after this long: keep-alive events alone
// must not hold a call for ever. Tests shorten it with
// CORVANE_STREAM_DEADLINE_SECONDS (see init_stream_deadline).
inline constexpr std::chrono::seconds kStreamDeadline{600};

// Reads CORVANE_STREAM_DEADLINE_SECONDS once at process start: a whole number of
// seconds from 1 to 86400; anything else is ignored with one warning line.
void init_stream_deadline();
// The deadline in force (kStreamDeadline until a valid override was read).
std::chrono::seconds stream_deadline();
void set_stream_deadline_for_test(std::chrono::seconds deadline);

// "10 minutes", "90 seconds", "1 second": a span as the failure texts name it.
std::string describe_span(std::chrono::seconds span);

// "HTTP {status}: {body}": how an answer with a status other than 2xx reads.
std::string refusal_detail(const net::Response& response);
// A client that reads refusals its own way (the server's message, say).
using RefusalReader = std::function<std::string(const net::Response&)>;

// Sends `request` and decodes a 2xx body with `decoder` while it arrives; any other
// status becomes what `read_refusal` makes of it, by default refusal_detail. When
// `channel` is stopped the transfer is abandoned and the outcome is the answer so far.
StreamOutcome run_stream(net::Request request, EventDecoder& decoder,
                         const TokenChannel& channel = {},
                         std::chrono::milliseconds stall_limit = kEventStallLimit,
                         const RefusalReader& read_refusal = {});

}  // namespace corvane::ai

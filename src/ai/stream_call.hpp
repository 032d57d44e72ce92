// What the three provider clients share: the outcome type and the run of one
// streaming request through a decoder.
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

// A stream that has delivered no event for this long is given up, however many
// stray bytes trickle in meanwhile.
inline constexpr std::chrono::seconds kEventStallLimit{120};
// A whole streamed answer; the model's output limit keeps real ones far below.
inline constexpr std::size_t kStreamBodyLimit = 32u << 20;

// "HTTP {status}: {body}": how an answer with a status other than 2xx reads.
std::string refusal_detail(const net::Response& response);
// A client that reads refusals its own way (the server's message, say).
using RefusalReader = std::function<std::string(const net::Response&)>;

// Sends `request` and decodes a 2xx body with `decoder` while it arrives; any other
// status becomes what `read_refusal` makes of it, by default refusal_detail.
StreamOutcome run_stream(net::Request request, EventDecoder& decoder,
                         std::chrono::milliseconds stall_limit = kEventStallLimit,
                         const RefusalReader& read_refusal = {});

}  // namespace corvane::ai

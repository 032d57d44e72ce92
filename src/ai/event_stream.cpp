/*
 * Turns the raw bytes of a streamed body into answer text for three provider formats. Each chunk
 * is cut into lines, a line with the data prefix goes to the provider's payload rule, and that
 * rule reports back through fragment, notice, fail or end. The ended flag ties them together: once
 * it is set, no further line is decoded. A payload that is not JSON or lacks the expected members
 * is skipped without an error. Callers feed chunks in order, then call finish once the body is
 * complete.
 */
#include "ai/event_stream.hpp"

#include <nlohmann/json.hpp>

#include "text/unicode.hpp"

namespace corvane::ai {
namespace {

using nlohmann::json;

// The payload as JSON, or nothing when it is not valid JSON. Bytes that are not
// UTF-8 become U+FFFD first, as when the body is read as text.
std::optional<json> parse(std::string_view payload) {
  json j = json::parse(text::utf8_lossy(payload), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// One link of a key chain: the member `key` of `j` when `j` is an object that has it.
const json* member(const json* j, const char* key) {
  // Null passes through, so lookups can be nested without tests between them: one missing link
  // makes the whole chain null. The pointer leads into the event and is valid only while that
  // lives.
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}

const std::string* as_string(const json* j) {
  return j && j->is_string() ? &j->get_ref<const std::string&>() : nullptr;
}

// The first element of a non-empty array.
const json* first(const json* j) {
  return j && j->is_array() && !j->empty() ? &j->front() : nullptr;
}

std::string error_message(const json& event, const char* fallback) {
  // An error that is not an object with a string message gives the fallback: {"error": "x"} does,
  // for example.
  const std::string* message = as_string(member(member(&event, "error"), "message"));
  return message ? *message : fallback;
}

bool has_error_key(const json& event) { return event.is_object() && event.contains("error"); }

}  // namespace

std::optional<std::string> LineSplitter::take_rest() {
  if (pending_.empty()) return std::nullopt;
  std::string rest = std::move(pending_);
  // A moved-from string has no guaranteed content, so it is emptied before its next use.
  pending_.clear();
  return rest;
}

bool EventDecoder::feed(std::string_view chunk) {
  if (ended_) return false;
  lines_.feed(chunk, [this](std::string_view line) { return on_line(line); });
  // Tested after the chunk is cut, so the limit applies to the unfinished line alone; a line
  // completed within this chunk has already been decoded.
  if (!ended_ && lines_.pending_size() > kMaxLineBytes) fail(std::string(kLineTooLarge));
  return !ended_;
}

void EventDecoder::finish() {
  if (ended_) return;
  if (auto rest = lines_.take_rest()) on_line(*rest);
  // An event still open at the end of the body counts as whole. Clearing the flag keeps a second
  // call from counting it again.
  if (event_open_) ++events_;
  event_open_ = false;
}

bool EventDecoder::on_line(std::string_view line) {
  static constexpr std::string_view kPrefix = "data: ";
  if (line.empty()) {
    // Data lines up to a blank line make one event, and a blank line with none before it adds
    // nothing: data, data, blank, blank counts 1.
    if (event_open_) ++events_;
    event_open_ = false;
  } else if (line.size() >= kPrefix.size() && line.starts_with(kPrefix)) {
    event_open_ = true;
    on_payload(line.substr(kPrefix.size()));
  }
  return !ended_;
}

void EventDecoder::deliver(const std::string& text) {
  if (!sink_) return;
  try {
    sink_(text);
  } catch (...) {
    // A fragment that cannot be delivered is dropped; the answer goes on.
  }
}

void EventDecoder::fragment(const std::string& text) {
  // Stored before delivery, so the answer is complete even when the sink throws.
  answer_ += text;
  deliver(text);
}

void EventDecoder::notice(std::string_view text) { deliver(std::string(text)); }

void EventDecoder::fail(std::string detail) {
  error_ = std::move(detail);
  ended_ = true;
}

void AnthropicDecoder::on_payload(std::string_view payload) {
  if (payload == "[DONE]") return end();
  auto event = parse(payload);
  if (!event) return;
  const std::string* type = as_string(member(&*event, "type"));
  if (!type) return;
  if (*type == "content_block_delta") {
    const json* delta = member(&*event, "delta");
    const json* delta_type = member(delta, "type");
    // A delta whose type is absent, empty or not a string still passes as text; only a different
    // named type is skipped.
    const bool text_like = !delta_type || !delta_type->is_string() ||
                           delta_type->get_ref<const std::string&>().empty() ||
                           delta_type->get_ref<const std::string&>() == "text_delta";
    if (!text_like) return;
    if (const std::string* text = as_string(member(delta, "text"))) fragment(*text);
  } else if (*type == "content_block_start") {
    const std::string* block = as_string(member(member(&*event, "content_block"), "type"));
    if (block && *block == "server_tool_use") notice(kSearchNotice);
  } else if (*type == "error" && has_error_key(*event)) {
    fail(error_message(*event, "Unknown API error"));
  }
}

void OpenAiDecoder::on_payload(std::string_view payload) {
  if (payload == "[DONE]") return end();
  auto event = parse(payload);
  if (!event) return;
  const json* choice = first(member(&*event, "choices"));
  // Text is taken before the error test, so an event with both delivers its text and then fails.
  if (const std::string* text = as_string(member(member(choice, "delta"), "content")))
    fragment(*text);
  if (has_error_key(*event)) fail(error_message(*event, "Unknown OpenAI error"));
}

void GeminiDecoder::on_payload(std::string_view payload) {
  if (payload.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return;
  auto event = parse(payload);
  if (!event) return;
  const json* candidate = first(member(&*event, "candidates"));
  const json* parts = member(member(candidate, "content"), "parts");
  if (parts && parts->is_array()) {
    // Parts without a string text are passed over; the others go out in array order, one fragment
    // each.
    for (const json& part : *parts)
      if (const std::string* text = as_string(member(&part, "text"))) fragment(*text);
  }
  if (has_error_key(*event)) fail(error_message(*event, "Unknown Gemini error"));
}

}  // namespace corvane::ai

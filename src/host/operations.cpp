/*
 * Holds the table of operations the page may call and the checks made on their arguments. Each row
 * gives a thread, the argument shapes and a handler; check_operation_args passes a call's
 * arguments through read_record, which asks Shape::fits about each declared key. The handler then
 * replies through the call's Answer, which takes a worker's result over to the GTK thread. The
 * same shapes also spell themselves as the page's types, so the check and the spelling come from
 * one declaration.
 */
#include "host/operations.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <limits>

#include "ai/local.hpp"
#include "host/bridge.hpp"
#include "host/chosen_files.hpp"
#include "host/dialogs.hpp"
#include "host/dictation.hpp"
#include "host/dropped_files.hpp"
#include "host/host.hpp"
#include "host/live_listening.hpp"
#include "host/windows.hpp"
#include "net/endpoints.hpp"

namespace corvane {

using nlohmann::json;

namespace shape {

// String is the kind a Shape starts with, so nothing has to be set.
Shape string() { return {}; }

Shape boolean() {
  Shape s;
  s.kind = Shape::Kind::Boolean;
  return s;
}

Shape integer() {
  Shape s;
  s.kind = Shape::Kind::Integer;
  return s;
}

Shape count() {
  Shape s;
  s.kind = Shape::Kind::Count;
  return s;
}

Shape one_of(std::vector<std::string> texts) {
  Shape s;
  s.kind = Shape::Kind::OneOf;
  s.texts = std::move(texts);
  return s;
}

// A Shape cannot contain another by value, so the element sits behind a pointer; copies of the
// list share it, and const keeps it from changing under them.
Shape list(Shape element) {
  Shape s;
  s.kind = Shape::Kind::List;
  s.element = std::make_shared<const Shape>(std::move(element));
  return s;
}

// Field holds a Shape by value, so the fields sit behind a pointer to break the circle. Copies of
// the record share one unchanging list.
Shape record(std::string name, std::vector<Field> fields) {
  Shape s;
  s.kind = Shape::Kind::Record;
  s.name = std::move(name);
  s.fields = std::make_shared<const std::vector<Field>>(std::move(fields));
  return s;
}

}  // namespace shape

namespace {

// The record's declared keys, each checked; absent optional keys (and nulls) left out.
std::optional<json> read_record(const std::vector<Field>& fields, const json& value) {
  if (!value.is_object()) return std::nullopt;
  // Built from the declared keys alone, so an undeclared one is dropped without an error:
  // {"width": 1, "height": 2, "x": 3} reaches set_size without "x".
  json out = json::object();
  for (const Field& f : fields) {
    auto it = value.find(f.key);
    if (it == value.end() || it->is_null()) {
      // Null counts as absent here too, so a required key sent as null fails the whole record.
      if (!f.optional) return std::nullopt;
      continue;
    }
    // Only this level is filtered. The value is copied whole, so a nested record that fits keeps
    // whatever undeclared keys it came with.
    if (!f.shape.fits(*it)) return std::nullopt;
    out[f.key] = *it;
  }
  return out;
}

}  // namespace

// Numbers must be stored as JSON integers: 3.0 is parsed as floating point and fits neither
// Integer nor Count.
bool Shape::fits(const json& value) const {
  switch (kind) {
    case Kind::String:
      return value.is_string();
    case Kind::Boolean:
      return value.is_boolean();
    case Kind::Integer:
      // 2^63 and more arrive unsigned; they fit no int64.
      return value.is_number_integer() &&
             (!value.is_number_unsigned() ||
              value.get<std::uint64_t>() <=
                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    case Kind::Count:
      // Parsed non-negative integers are stored unsigned, but a value built in C++ from an int is
      // signed, so both forms are taken. 0 fits and -1 does not.
      return value.is_number_unsigned() ||
             (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    case Kind::OneOf:
      return value.is_string() &&
             std::find(texts.begin(), texts.end(), value.get<std::string>()) != texts.end();
    case Kind::List:
      // An empty array fits whatever the element's shape is; otherwise one bad element refuses the
      // list.
      return value.is_array() && std::all_of(value.begin(), value.end(),
                                             [&](const json& v) { return element->fits(v); });
    case Kind::Record:
      return read_record(*fields, value).has_value();
  }
  // Only a kind outside the enum gets here, and nothing fits it.
  return false;
}

std::string Shape::page_type() const {
  switch (kind) {
    case Kind::String:
      return "string";
    case Kind::Boolean:
      return "boolean";
    case Kind::Integer:
    case Kind::Count:
      return "number";
    case Kind::OneOf: {
      std::string out;
      // An empty result marks the first text, which gets no separator: info, warning and error
      // become 'info' | 'warning' | 'error'.
      for (const auto& t : texts) out += (out.empty() ? "'" : " | '") + t + "'";
      return out;
    }
    case Kind::List: {
      std::string inner = element->page_type();
      // In the page's type language [] binds tighter than |, so a union needs brackets: ('a' |
      // 'b')[] rather than 'a' | 'b'[].
      return (element->kind == Kind::OneOf ? "(" + inner + ")" : inner) + "[]";
    }
    case Kind::Record: {
      // A named record is spelled by its name alone, so its fields never show in the result; a
      // nameless one is written out in full.
      if (!name.empty()) return name;
      std::string out;
      for (const Field& f : *fields)
        out +=
            (out.empty() ? "{ " : "; ") + f.key + (f.optional ? "?: " : ": ") + f.shape.page_type();
      return out.empty() ? "{}" : out + " }";
    }
  }
  return "unknown";
}

void Answer::operator()(const CommandResult& result) const {
  if (!from_worker_) return reply_->send(result);
  // The lambda holds its own copies of the result and the shared reply, because this Answer may be
  // gone before the main thread runs it.
  host_->post_to_main([reply = reply_, result] { reply->send(result); });
}

std::expected<json, std::string> check_operation_args(const Operation& op, const json& args) {
  auto checked = read_record(op.args, args);
  // Which key was wrong is not told: a non-object, a missing key and a wrong type all give the
  // same text.
  if (!checked) return std::unexpected(kMalformedMessage);
  return std::move(*checked);
}

namespace {

// The account service's project address and public key are build settings.
CommandResult account_config() {
  // Both settings are needed, so one left empty fails the call instead of giving the page half a
  // configuration.
  const auto& e = endpoints();
  if (e.supabase.empty() || e.supabase_anon_key.empty())
    return std::unexpected("No account service is configured in this build");
  return nlohmann::ordered_json{{"url", e.supabase}, {"anonKey", e.supabase_anon_key}};
}

}  // namespace

// The statics are built on first use, and C++ lets only one thread build them if several arrive
// together. The two shared shapes come before the table because its rows copy them.
const std::vector<Operation>& page_operations() {
  using enum Thread;
  using namespace shape;
  static const Shape filters = list(
      record("DialogFilter", {required("name", string()), required("extensions", list(string()))}));
  static const Shape kind = one_of({"info", "warning", "error"});
  static const std::vector<Operation> table = {
      {"open_dialog",
       Gtk,
       {optional("title", string()), optional("filters", filters)},
       open_dialog},
      {"save_dialog",
       Gtk,
       {optional("title", string()), optional("defaultPath", string()),
        optional("filters", filters)},
       save_dialog},
      {"confirm_dialog",
       Gtk,
       {required("message", string()), optional("title", string()), optional("kind", kind)},
       confirm_dialog},
      {"message_dialog",
       Gtk,
       {required("message", string()), optional("title", string()), optional("kind", kind)},
       message_dialog},
      {"write_file",
       Worker,
       {required("path", string()), required("base64", string())},
       [](const Call& c) {
         c.answer(write_chosen_file(c.host.chosen_files(), c.text("path"), c.text("base64")));
       }},
      {"file_size",
       Worker,
       {required("path", string())},
       [](const Call& c) { c.answer(chosen_file_size(c.host.chosen_files(), c.text("path"))); }},
      {"set_size", Gtk, {required("width", integer()), required("height", integer())}, set_size},
      {"start_drag", Gtk, {}, start_drag},
      {"content_protection", Gtk, {}, [](const Call& c) { c.answer(content_protection_status()); }},
      {"account_config", Gtk, {}, [](const Call& c) { c.answer(account_config()); }},
      // The models of the address as typed, saved or not: the settings panel fills
      // its picker before the user saves.
      {"list_models",
       Worker,
       {required("baseUrl", string()), optional("key", string())},
       [](const Call& c) {
         // "key" is optional and may be absent, so it is read with a fallback; c.text would throw
         // on it.
         auto models = ai::local::list_models(c.text("baseUrl"), c.args.value("key", ""));
         if (!models) return c.answer.fail(models.error());
         c.answer(nlohmann::ordered_json(*models));
       }},
      {"store_dropped_file",
       Worker,
       {required("name", string()), required("base64", string())},
       [](const Call& c) {
         c.answer(c.host.dropped_files().keep(c.text("name"), c.text("base64")));
       }},
      {"hotkey_target", Gtk, {}, hotkey_target},
      {"speech_support", Gtk, {}, [](const Call& c) { c.answer(Dictation::support()); }},
      {"speech_start",
       Gtk,
       {required("record", boolean()), optional("utterances", boolean())},
       [](const Call& c) { c.host.dictation().start(c); }},
      {"speech_stop",
       Gtk,
       {required("session", count())},
       [](const Call& c) { c.host.dictation().stop(c); }},
      {"speech_cancel",
       Gtk,
       {required("session", count())},
       [](const Call& c) { c.host.dictation().cancel(c); }},
      {"cancel",
       Gtk,
       {required("channel", count())},
       [](const Call& c) {
         // True when a call was still running on that channel; it ends with what arrived.
         auto id = c.args.at("channel").get<std::uint64_t>();
         // The channel is looked up together with the calling view. Reading c.view is allowed
         // because this row runs on the GTK thread.
         c.answer(nlohmann::ordered_json(c.host.stops().stop(c.view, id)));
       }},
      {"listen_start",
       Gtk,
       {optional("callSource", string()), optional("microphone", string()),
        required("transcribeUser", boolean()), required("endSilenceMs", count()),
        required("audio", boolean())},
       [](const Call& c) { c.host.listening().start(c); }},
      {"listen_stop",
       Gtk,
       {required("session", count())},
       [](const Call& c) { c.host.listening().stop(c); }},
      {"audio_sources", Worker, {}, [](const Call& c) { c.answer(audio_sources()); }},
  };
  return table;
}

// Compares exact names row by row and gives null for an unknown one. The pointer stays good
// because the table is static and const.
const Operation* find_operation(std::string_view name) {
  for (const Operation& op : page_operations())
    if (op.name == name) return &op;
  return nullptr;
}

}  // namespace corvane

#include "commands/switchboard.hpp"

#include <fmt/core.h>

#include "shell/runtime.hpp"

namespace corvane {

using nlohmann::json;

const std::vector<CommandSpec>& command_table() {
  using enum ArgType;
  static const std::vector<CommandSpec> table = {
      {"send_message", {{"message", String}, {"screenshot", OptString}, {"onToken", Channel}}},
      {"send_message_with_search",
       {{"message", String}, {"screenshot", OptString}, {"onToken", Channel}}},
      {"send_standalone_prompt",
       {{"message", String}, {"systemPrompt", String}, {"onToken", Channel}}},
      {"transcribe_audio", {{"audioBase64", String}}},
      {"load_settings", {}},
      {"save_settings", {{"settings", Settings}}},
      {"toggle_overlay", {}},
      {"capture_screen", {{"monitorIndex", NonNegInt}}},
      {"upload_resume", {{"filePath", String}}},
      {"get_resume_text", {}},
      {"save_resume_text", {{"text", String}, {"fileName", String}}},
      {"clear_resume_text", {}},
      {"get_resume_file_name", {}},
      {"upload_cv_template", {{"filePath", String}}},
      {"get_cv_template", {}},
      {"clear_cv_template", {}},
      {"search_web", {{"name", String}, {"company", String}, {"role", String}}},
      {"search_company", {{"company", String}, {"role", String}}},
      {"search_linkedin", {{"keywords", String}, {"location", String}}},
      {"crawl_career_page", {{"url", String}, {"company", String}}},
      {"crawl_multiple_pages", {{"pages", StringPairs}}},
  };
  return table;
}

const CommandSpec* find_command(const std::string& name) {
  for (const auto& c : command_table())
    if (name == c.name) return &c;
  return nullptr;
}

namespace {

std::string wrong_type(const json& v, const char* expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}

std::expected<Args::Value, std::string> read_value(ArgType type, const json& v,
                                                   const ChannelFactory& make_channel) {
  switch (type) {
    case ArgType::String:
      if (!v.is_string()) return std::unexpected(wrong_type(v, "a string"));
      return Args::Value(v.get<std::string>());
    case ArgType::OptString:
      if (v.is_null()) return Args::Value(std::optional<std::string>());
      if (!v.is_string()) return std::unexpected(wrong_type(v, "a string or null"));
      return Args::Value(std::optional<std::string>(v.get<std::string>()));
    case ArgType::Channel: {
      auto it = v.is_object() ? v.find(kChannelMarker) : v.end();
      if (!v.is_object() || it == v.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
        return std::unexpected(wrong_type(v, "a channel"));
      return Args::Value(make_channel ? make_channel(it->get<std::uint64_t>()) : TokenChannel());
    }
    case ArgType::NonNegInt:
      if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0))
        return Args::Value(v.get<std::uint64_t>());
      if (v.is_number_integer())
        return std::unexpected(
            fmt::format("invalid value: {}, expected usize", describe_json_value(v)));
      return std::unexpected(wrong_type(v, "usize"));
    case ArgType::Settings: {
      auto s = settings_from_json(v);
      if (!s) return std::unexpected(s.error());
      return Args::Value(std::move(*s));
    }
    case ArgType::StringPairs: {
      if (!v.is_array()) return std::unexpected(wrong_type(v, "a sequence"));
      std::vector<std::pair<std::string, std::string>> out;
      for (const auto& item : v) {
        if (!item.is_array()) return std::unexpected(wrong_type(item, "a tuple of size 2"));
        if (item.size() != 2)
          return std::unexpected(
              fmt::format("invalid length {}, expected a tuple of size 2", item.size()));
        for (const auto& s : item)
          if (!s.is_string()) return std::unexpected(wrong_type(s, "a string"));
        out.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
      }
      return Args::Value(std::move(out));
    }
  }
  return std::unexpected("unsupported argument type");
}

template <class T>
const T& get_as(const std::map<std::string, Args::Value>& values, const std::string& key) {
  return std::get<T>(values.at(key));
}

}  // namespace

const std::string& Args::str(const std::string& key) const { return get_as<std::string>(values_, key); }
const std::optional<std::string>& Args::opt_str(const std::string& key) const {
  return get_as<std::optional<std::string>>(values_, key);
}
const TokenChannel& Args::channel(const std::string& key) const {
  return get_as<TokenChannel>(values_, key);
}
std::uint64_t Args::u64(const std::string& key) const { return get_as<std::uint64_t>(values_, key); }
const AppSettings& Args::settings(const std::string& key) const {
  return get_as<AppSettings>(values_, key);
}
const std::vector<std::pair<std::string, std::string>>& Args::pairs(const std::string& key) const {
  return get_as<std::vector<std::pair<std::string, std::string>>>(values_, key);
}

std::expected<Args, std::string> extract_args(const CommandSpec& command, const json& raw,
                                              const ChannelFactory& make_channel) {
  static const json empty = json::object();
  const json& obj = raw.is_object() ? raw : empty;
  Args args;
  for (const auto& a : command.args) {
    auto it = obj.find(a.key);
    // An optional argument may be left out as well as sent as null.
    if (it == obj.end() && a.type != ArgType::OptString)
      return std::unexpected(fmt::format("command {} missing required key {}", command.name, a.key));
    auto v = read_value(a.type, it == obj.end() ? json() : *it, make_channel);
    if (!v)
      return std::unexpected(
          fmt::format("invalid args `{}` for command `{}`: {}", a.key, command.name, v.error()));
    args.put(a.key, std::move(*v));
  }
  return args;
}

Switchboard::Switchboard(AppState& state, App& app, Runtime& runtime)
    : state_(state), app_(app), runtime_(runtime) {}

void Switchboard::bind(const std::string& name, CommandBody body) {
  if (find_command(name)) bodies_[name] = std::move(body);
}

CommandResult Switchboard::call(const std::string& name, const json& raw,
                                const ChannelFactory& make_channel) {
  auto body = bodies_.find(name);
  const CommandSpec* command = find_command(name);
  if (!command || body == bodies_.end())
    return std::unexpected(fmt::format("Command {} not found", name));
  auto args = extract_args(*command, raw, make_channel);
  if (!args) return std::unexpected(args.error());
  CommandContext ctx{state_, app_};
  try {
    return body->second(*args, ctx);
  } catch (const std::exception& e) {
    // A library fault inside one command must not take the process down.
    return std::unexpected(std::string(e.what()));
  }
}

void Switchboard::dispatch(Invocation inv) {
  if (!find_command(inv.name) || !bodies_.contains(inv.name)) {
    inv.reply(std::unexpected(fmt::format("Command {} not found", inv.name)));
    return;
  }
  runtime_.spawn([this, inv = std::move(inv)] {
    inv.reply(call(inv.name, inv.args, inv.make_channel));
  });
}

}  // namespace corvane

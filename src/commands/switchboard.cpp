/*
 * Turns a named request with JSON arguments into a typed call of a command body, and any failure
 * into an error text. install fills commands_ once check_contract passes; dispatch then starts a
 * task that runs call, which looks the name up, has extract_args build an Args through read_value,
 * and hands that to the body. The tasks read commands_ without a lock, so install and replace_body
 * belong before the first dispatch.
 */
#include "commands/switchboard.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "app/runtime.hpp"

namespace corvane {

using nlohmann::json;

namespace {

std::string wrong_type(const json& v, const char* expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}

// Checks one JSON value against its ArgType and returns the matching alternative of Args::Value,
// which the typed getters rely on. The error text names only the value; extract_args adds the key
// and the command.
std::expected<Args::Value, std::string> read_value(ArgType type, const json& v,
                                                   const ChannelFactory& make_channel) {
  switch (type) {
    case ArgType::String:
      if (!v.is_string()) return std::unexpected(wrong_type(v, "a string"));
      return Args::Value(v.get<std::string>());
    case ArgType::OptString:
      // A key left out also arrives here as null, because extract_args passes a null value for it.
      if (v.is_null()) return Args::Value(std::optional<std::string>());
      if (!v.is_string()) return std::unexpected(wrong_type(v, "a string or null"));
      return Args::Value(std::optional<std::string>(v.get<std::string>()));
    case ArgType::Channel: {
      auto it = v.is_object() ? v.find(kChannelMarker) : v.end();
      // The sign is checked before the id is read as unsigned, so -1 is refused instead of
      // wrapping to a huge id. An id above the signed 64-bit range turns negative in this read and
      // is refused too.
      if (!v.is_object() || it == v.end() || !it->is_number_integer() ||
          it->get<std::int64_t>() < 0)
        return std::unexpected(wrong_type(v, "a channel"));
      // Without a factory, as with the default argument of call, the body gets a
      // default-constructed TokenChannel.
      return Args::Value(make_channel ? make_channel(it->get<std::uint64_t>()) : TokenChannel());
    }
    case ArgType::NonNegInt:
      // The library keeps signed and unsigned integers apart, so a non-negative value stored as
      // signed is accepted as well. A float such as 5.0 is neither and ends as a type error.
      if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0))
        return Args::Value(v.get<std::uint64_t>());
      // Only negative integers get this far: the type fits but the value does not, so -1 reports
      // "invalid value" rather than "invalid type".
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
        // The length is checked before the elements are read, so item[0] and item[1] below exist.
        // An item with one string reports "invalid length 1".
        if (item.size() != 2)
          return std::unexpected(
              fmt::format("invalid length {}, expected a tuple of size 2", item.size()));
        for (const auto& s : item)
          if (!s.is_string()) return std::unexpected(wrong_type(s, "a string"));
        out.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
      }
      return Args::Value(std::move(out));
    }
    case ArgType::History: {
      // A missing history comes in as null too, so history_from_json has to give null a meaning.
      auto turns = ai::history_from_json(v);
      if (!turns) return std::unexpected(turns.error());
      return Args::Value(std::move(*turns));
    }
  }
  return std::unexpected("unsupported argument type");
}

// Throws when the key was never extracted (at) or holds another alternative (std::get). Both
// exceptions derive from std::exception, so inside a body they become the command's error result
// in Switchboard::call.
template <class T>
const T& get_as(const std::map<std::string, Args::Value>& values, const std::string& key) {
  return std::get<T>(values.at(key));
}

}  // namespace

// The getters that return references point into this Args, so a body must copy what it keeps
// beyond its own run. The key must stand in the command's specs with the matching ArgType.
const std::string& Args::str(const std::string& key) const {
  return get_as<std::string>(values_, key);
}
const std::optional<std::string>& Args::opt_str(const std::string& key) const {
  return get_as<std::optional<std::string>>(values_, key);
}
const TokenChannel& Args::channel(const std::string& key) const {
  return get_as<TokenChannel>(values_, key);
}
std::uint64_t Args::u64(const std::string& key) const {
  return get_as<std::uint64_t>(values_, key);
}
const AppSettings& Args::settings(const std::string& key) const {
  return get_as<AppSettings>(values_, key);
}
const std::vector<std::pair<std::string, std::string>>& Args::pairs(const std::string& key) const {
  return get_as<std::vector<std::pair<std::string, std::string>>>(values_, key);
}

const ai::History& Args::history(const std::string& key) const {
  return get_as<ai::History>(values_, key);
}

// Stops at the first bad argument in the order of the specs, so that order decides which error the
// page sees. Keys that no spec names are ignored.
std::expected<Args, std::string> extract_args(std::string_view name,
                                              const std::vector<ArgSpec>& specs, const json& raw,
                                              const ChannelFactory& make_channel) {
  static const json empty = json::object();
  // Anything but an object, null included, counts as an object without keys. Commands whose
  // arguments are all optional still run; others report their first required key as missing.
  const json& obj = raw.is_object() ? raw : empty;
  Args args;
  for (const auto& a : specs) {
    auto it = obj.find(a.key);
    // An optional argument may be left out as well as sent as null.
    const bool optional = a.type == ArgType::OptString || a.type == ArgType::History;
    if (it == obj.end() && !optional)
      return std::unexpected(fmt::format("command {} missing required key {}", name, a.key));
    auto v = read_value(a.type, it == obj.end() ? json() : *it, make_channel);
    if (!v)
      return std::unexpected(
          fmt::format("invalid args `{}` for command `{}`: {}", a.key, name, v.error()));
    args.put(a.key, std::move(*v));
  }
  return args;
}

// Collects the faults in two passes: the first looks at each given command, the second at each
// contract name, which finds the missing and the repeated ones.
std::expected<void, std::string> check_contract(const std::vector<Command>& commands) {
  std::vector<std::string> faults;
  std::map<std::string_view, int> count;
  for (const Command& c : commands) {
    if (std::find(kCommandNames.begin(), kCommandNames.end(), c.name) == kCommandNames.end())
      faults.push_back(fmt::format("{} is not a command of the contract", c.name));
    else if (!c.body)
      faults.push_back(fmt::format("{} has no body", c.name));
    // A command without a body is counted too, so the second pass does not report it again as
    // missing. The map's keys are views into the commands' own names, which stay put while the
    // vector is unchanged.
    ++count[c.name];
  }
  for (std::string_view name : kCommandNames) {
    auto it = count.find(name);
    if (it == count.end())
      faults.push_back(fmt::format("{} has no body", name));
    else if (it->second > 1)
      faults.push_back(fmt::format("{} is registered {} times", name, it->second));
  }
  if (faults.empty()) return {};
  std::string text = "The command table breaks the contract: ";
  for (std::size_t i = 0; i < faults.size(); ++i) text += (i ? "; " : "") + faults[i];
  return std::unexpected(text);
}

Switchboard::Switchboard(AppState& state, App& app, Runtime& runtime)
    : state_(state), app_(app), runtime_(runtime) {}

std::expected<void, std::string> Switchboard::install(std::vector<Command> commands) {
  // Checked before the table is cleared, so a refused list leaves the earlier commands in place.
  if (auto ok = check_contract(commands); !ok) return ok;
  commands_.clear();
  for (Command& c : commands) {
    // The key is a copy, since call still reads the name inside the Command for its error texts.
    std::string name = c.name;
    commands_.emplace(std::move(name), std::move(c));
  }
  return {};
}

void Switchboard::replace_body(const std::string& name, CommandBody body) {
  // An unknown name is ignored and adds no command.
  if (auto it = commands_.find(name); it != commands_.end()) it->second.body = std::move(body);
}

CommandResult Switchboard::call(const std::string& name, const json& raw,
                                const ChannelFactory& make_channel) {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::unexpected(fmt::format("Command {} not found", name));
  const Command& command = it->second;
  auto args = extract_args(command.name, command.args, raw, make_channel);
  if (!args) return std::unexpected(args.error());
  CommandContext ctx{state_, app_};
  try {
    // An empty function put in by replace_body throws std::bad_function_call here, which also ends
    // as an error result.
    return command.body(*args, ctx);
  } catch (const std::exception& e) {
    // A library fault inside one command must not take the process down.
    return std::unexpected(std::string(e.what()));
  }
}

void Switchboard::dispatch(Invocation inv) {
  // Answered on the caller's thread, with no task started.
  if (!commands_.contains(inv.name)) {
    inv.reply(std::unexpected(fmt::format("Command {} not found", inv.name)));
    return;
  }
  // The task owns the invocation, because dispatch returns before it runs. It holds only a plain
  // pointer to the switchboard, which must therefore outlive every task it has started.
  runtime_.spawn(
      [this, inv = std::move(inv)] { inv.reply(call(inv.name, inv.args, inv.make_channel)); });
}

}  // namespace corvane

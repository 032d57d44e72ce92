// The command switchboard: the 21 command names with their argument keys and
// JSON types, the argument reader with its three error texts, and dispatch of
// each invocation as its own task.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "state.hpp"

namespace corvane {

class App;
class Runtime;

// The ordered per-call channel from a command to its page. Each send is one text
// fragment; the shell delivers them in order before the call's reply.
class TokenChannel {
 public:
  using Sink = std::function<void(const std::string& fragment)>;
  TokenChannel() = default;
  explicit TokenChannel(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
  void send(const std::string& fragment) const {
    if (sink_ && *sink_) (*sink_)(fragment);
  }

 private:
  std::shared_ptr<Sink> sink_;
};

enum class ArgType { String, OptString, Channel, NonNegInt, Settings, StringPairs };

struct ArgSpec {
  const char* key;
  ArgType type;
};

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;
};

// All 21 commands, each with its argument keys in extraction order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(const std::string& name);

// The page marks a channel argument as {"__corvane_channel__": id}.
inline constexpr const char* kChannelMarker = "__corvane_channel__";
using ChannelFactory = std::function<TokenChannel(std::uint64_t id)>;

// Arguments after extraction, typed as the table says.
class Args {
 public:
  using Value = std::variant<std::string, std::optional<std::string>, TokenChannel, std::uint64_t,
                             AppSettings, std::vector<std::pair<std::string, std::string>>>;
  const std::string& str(const std::string& key) const;
  const std::optional<std::string>& opt_str(const std::string& key) const;
  const TokenChannel& channel(const std::string& key) const;
  std::uint64_t u64(const std::string& key) const;
  const AppSettings& settings(const std::string& key) const;
  const std::vector<std::pair<std::string, std::string>>& pairs(const std::string& key) const;

  void put(std::string key, Value v) { values_.insert_or_assign(std::move(key), std::move(v)); }

 private:
  std::map<std::string, Value> values_;
};

// Reads `raw` for `command`; the error is the full user-facing text.
std::expected<Args, std::string> extract_args(const CommandSpec& command, const nlohmann::json& raw,
                                              const ChannelFactory& make_channel);

// Ordered, so records reach the page with their keys in the documented order.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

struct CommandContext {
  AppState& state;
  App& app;
};

using CommandBody = std::function<CommandResult(const Args&, CommandContext&)>;

struct Invocation {
  std::string name;
  nlohmann::json args;
  ChannelFactory make_channel;
  // Called exactly once, from the task's thread (or at once for an unknown name).
  std::function<void(CommandResult)> reply;
};

class Switchboard {
 public:
  Switchboard(AppState& state, App& app, Runtime& runtime);
  // Gives a table command its body. Unbound names answer "Command {} not found".
  void bind(const std::string& name, CommandBody body);
  // Starts the command as its own task and returns at once.
  void dispatch(Invocation inv);
  // Runs an invocation on the calling thread (tests).
  CommandResult call(const std::string& name, const nlohmann::json& args,
                     const ChannelFactory& make_channel = {});

 private:
  AppState& state_;
  App& app_;
  Runtime& runtime_;
  std::map<std::string, CommandBody> bodies_;
};

// Binds every command body the core has (commands/register.cpp).
void register_commands(Switchboard& sb);

}  // namespace corvane

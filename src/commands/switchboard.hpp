// The command switchboard: the 21 command names of the contract, the argument
// reader with its three error texts, and dispatch of each invocation as its own
// task. The commands themselves (name, arguments, body) come from their modules.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ai/conversation.hpp"
#include "channel.hpp"
#include "state.hpp"

namespace corvane {

class App;
class Runtime;

// Every name the page may call, in the contract's order. Nothing else is a command.
inline constexpr std::array<std::string_view, 21> kCommandNames = {
    "send_message",
    "send_message_with_search",
    "send_standalone_prompt",
    "transcribe_audio",
    "load_settings",
    "save_settings",
    "toggle_overlay",
    "capture_screen",
    "upload_resume",
    "get_resume_text",
    "save_resume_text",
    "clear_resume_text",
    "get_resume_file_name",
    "upload_cv_template",
    "get_cv_template",
    "clear_cv_template",
    "search_web",
    "search_company",
    "search_linkedin",
    "crawl_career_page",
    "crawl_multiple_pages",
};

// OptString and History may be left out as well as sent as null.
enum class ArgType { String, OptString, Channel, NonNegInt, Settings, StringPairs, History };

struct ArgSpec {
  const char* key;
  ArgType type;
};

// The page marks a channel argument as {"__corvane_channel__": id}.
inline constexpr const char* kChannelMarker = "__corvane_channel__";
using ChannelFactory = std::function<TokenChannel(std::uint64_t id)>;

// Arguments after extraction, typed as the table says.
class Args {
 public:
  using Value =
      std::variant<std::string, std::optional<std::string>, TokenChannel, std::uint64_t,
                   AppSettings, std::vector<std::pair<std::string, std::string>>, ai::History>;
  const std::string& str(const std::string& key) const;
  const std::optional<std::string>& opt_str(const std::string& key) const;
  const TokenChannel& channel(const std::string& key) const;
  std::uint64_t u64(const std::string& key) const;
  const AppSettings& settings(const std::string& key) const;
  const std::vector<std::pair<std::string, std::string>>& pairs(const std::string& key) const;
  // Empty when the page sent none.
  const ai::History& history(const std::string& key) const;

  void put(std::string key, Value v) { values_.insert_or_assign(std::move(key), std::move(v)); }

 private:
  std::map<std::string, Value> values_;
};

// Reads `raw` for the arguments `specs` of command `name`, in their order; the
// error is the full user-facing text.
std::expected<Args, std::string> extract_args(std::string_view name,
                                              const std::vector<ArgSpec>& specs,
                                              const nlohmann::json& raw,
                                              const ChannelFactory& make_channel);

// Ordered, so records reach the page with their keys in the documented order.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

struct CommandContext {
  AppState& state;
  App& app;
};

using CommandBody = std::function<CommandResult(const Args&, CommandContext&)>;

// One command as its module registers it: the name, the arguments in extraction
// order, and the body that runs once they are read.
struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  CommandBody body;
};

// Whether `commands` are exactly the contract: one command for each of the 21
// names and none under any other name. The error lists every fault.
std::expected<void, std::string> check_contract(const std::vector<Command>& commands);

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
  // Takes the commands when they pass check_contract; otherwise takes nothing and
  // returns its error.
  std::expected<void, std::string> install(std::vector<Command> commands);
  // Replaces the body of an installed command (tests stand in their own).
  void replace_body(const std::string& name, CommandBody body);
  // Starts the command as its own task and returns at once. A name that is not
  // installed answers "Command {} not found".
  void dispatch(Invocation inv);
  // Runs an invocation on the calling thread (tests).
  CommandResult call(const std::string& name, const nlohmann::json& args,
                     const ChannelFactory& make_channel = {});

 private:
  AppState& state_;
  App& app_;
  Runtime& runtime_;
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace corvane

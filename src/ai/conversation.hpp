// The earlier turns of a conversation that a question may carry, as the page sends
// them: a list of {role: "user" | "assistant", content}.
#pragma once
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::ai {

struct ChatTurn {
  enum class Role { User, Assistant };
  Role role = Role::User;
  std::string content;
  bool operator==(const ChatTurn&) const = default;
};

using History = std::vector<ChatTurn>;

// Null reads as no history. The error describes the problem in the argument
// reader's words ("invalid type: string \"x\", expected a sequence", "missing field
// `content`", "unknown variant `system`, expected `user` or `assistant`").
std::expected<History, std::string> history_from_json(const nlohmann::json& v);

// "user" or "assistant", as the page and most providers spell the roles.
const char* role_name(ChatTurn::Role role);

// The turns worth sending: a turn without text (an answer that failed before its
// first fragment) is refused by some providers and tells the model nothing.
History sendable_turns(const History& history);

}  // namespace corvane::ai

/*
 * Turns the JSON list of earlier turns into typed turns and picks those fit for a request. Reading
 * is strict and stops at the first item that does not fit, so a caller gets the whole list or one
 * error text, never a part of it. Filtering is a separate step, so a blank turn still reads
 * without error.
 */
#include "ai/conversation.hpp"

#include <fmt/core.h>

#include "state.hpp"

namespace corvane::ai {

std::expected<History, std::string> history_from_json(const nlohmann::json& v) {
  if (v.is_null()) return History{};
  if (!v.is_array())
    return std::unexpected(
        fmt::format("invalid type: {}, expected a sequence", describe_json_value(v)));
  History out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_object())
      return std::unexpected(
          fmt::format("invalid type: {}, expected struct ChatTurn", describe_json_value(item)));
    ChatTurn turn;
    auto role = item.find("role");
    if (role == item.end()) return std::unexpected("missing field `role`");
    if (!role->is_string())
      return std::unexpected(
          fmt::format("invalid type: {}, expected a string", describe_json_value(*role)));
    const auto& name = role->get_ref<const std::string&>();
    // The match is exact: "User" or " user" ends in the unknown variant error. Members other than
    // role and content are ignored.
    if (name == "user")
      turn.role = ChatTurn::Role::User;
    else if (name == "assistant")
      turn.role = ChatTurn::Role::Assistant;
    else
      return std::unexpected(
          fmt::format("unknown variant `{}`, expected `user` or `assistant`", name));
    auto content = item.find("content");
    if (content == item.end()) return std::unexpected("missing field `content`");
    if (!content->is_string())
      return std::unexpected(
          fmt::format("invalid type: {}, expected a string", describe_json_value(*content)));
    turn.content = content->get<std::string>();
    out.push_back(std::move(turn));
  }
  return out;
}

const char* role_name(ChatTurn::Role role) {
  return role == ChatTurn::Role::Assistant ? "assistant" : "user";
}

History sendable_turns(const History& history) {
  History out;
  // Order is kept, and two turns of one role may become neighbours: user "a", assistant "", user
  // "b" gives "a", "b".
  for (const ChatTurn& turn : history)
    if (turn.content.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(turn);
  return out;
}

}  // namespace corvane::ai

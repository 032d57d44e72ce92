// The core's command table: every module's commands gathered in one place and
// checked against the 21 names of the contract.
#pragma once
#include <expected>
#include <string>
#include <vector>

#include "commands/switchboard.hpp"

namespace corvane {

// Every command the modules register, in the contract's order (a name no module
// registers is simply absent; check_contract says so).
std::vector<Command> command_table();

// Installs command_table(). Fails, naming each fault, when a name of the contract
// has no body or a body is registered under another name; start-up stops then.
std::expected<void, std::string> register_commands(Switchboard& sb);

}  // namespace corvane

// The research commands: plain web search about a person or a company, and the
// LinkedIn job search.
#pragma once
#include <expected>
#include <string>
#include <vector>

#include "commands/switchboard.hpp"

namespace corvane {

// The queries each command sends, in order; the error is the user-facing text.
std::expected<std::vector<std::string>, std::string> person_search_queries(
    const std::string& name, const std::string& company, const std::string& role);
std::expected<std::vector<std::string>, std::string> company_search_queries(
    const std::string& company, const std::string& role);

std::vector<Command> search_commands();

}  // namespace corvane

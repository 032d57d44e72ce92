// The career-page commands: crawl one or several career sites (LinkedIn addresses
// go to the LinkedIn job search instead) and return their job listings.
#pragma once
#include <vector>

#include "commands/switchboard.hpp"

namespace corvane {

std::vector<Command> crawl_commands();

}  // namespace corvane

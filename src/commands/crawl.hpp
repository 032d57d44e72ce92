// The career-page commands: crawl one or several career sites (LinkedIn addresses
// go to the LinkedIn job search instead) and return their job listings.
#pragma once
#include "commands/switchboard.hpp"

namespace corvane {

void bind_crawl_commands(Switchboard& sb);

}  // namespace corvane

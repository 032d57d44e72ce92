// The three CV template commands: upload (analysed by documents/cv_template),
// read and clear. The JSON text lives in the store (kStoredCvTemplate) only: no
// command reads the template from memory.
#pragma once
#include <vector>

#include "commands/switchboard.hpp"

namespace corvane {

std::vector<Command> cv_template_commands();

}  // namespace corvane

// The process: options, the host with its facilities, the managed AppState, the
// setup step and the event loop.
#pragma once

namespace corvane {

// Returns only when the event loop ends; the value is the process exit status.
int run(int argc, char** argv);

}  // namespace corvane

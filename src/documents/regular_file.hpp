// Opening a file the user chose for reading: only a regular file is opened, so a
// FIFO, a device or a folder never blocks a reader or feeds it endless bytes.
#pragma once
#include <string>

namespace corvane::documents {

// A descriptor open for reading (O_CLOEXEC, blocking), or -1 with the reason in
// `error`: the system's text ("Is a directory" for a folder), or "Not a regular
// file" for a FIFO, device or socket.
int open_regular_file(const std::string& path, std::string* error);

}  // namespace corvane::documents

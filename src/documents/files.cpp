/*
 * Loads a file into one string in two stages: the size reported for the open descriptor rejects it
 * or reserves space up front, then a read loop counts the bytes that really arrive, since that
 * size may be zero or out of date.
 */
#include "documents/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "documents/regular_file.hpp"

namespace corvane::documents {

namespace {

std::string too_large(std::size_t max_bytes) {
  // The shift rounds down to whole MiB: 50u << 20 prints as 50, a limit below 1 MiB as 0.
  return "File is too large (over " + std::to_string(max_bytes >> 20) + " MiB)";
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::string& path,
                                                        std::size_t max_bytes) {
  std::string error;
  int fd = open_regular_file(path, &error);
  if (fd < 0) return std::unexpected(error);
  std::string out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
      ::close(fd);
      return std::unexpected(too_large(max_bytes));
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(err)));
    }
    if (n == 0) break;
    // Tested before appending, so out never exceeds the limit; exactly max_bytes still passes.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return std::unexpected(too_large(max_bytes));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace corvane::documents

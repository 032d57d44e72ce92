/*
 * Keeps one JSON object in memory, backed by a file that is read on first use and rewritten whole
 * by each update. The _locked methods expect the caller to hold the mutex. Saving makes the folder
 * private, then writes a temporary file and renames it over the old one, so a reader finds either
 * the old content or the new, never a mixture.
 */
#include "app/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvane {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative XDG_DATA_HOME is ignored, as the base directory specification asks.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  return base / kAppIdentifier;
}

std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  // Keys that fell back to the file, the page's history and the account session
  // live below this folder: nobody else may list or read it.
  // Only group and other bits are taken away; the owner's stay as they are.
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // Mode 0755 becomes 0700, and 0500 is left alone.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), st.st_mode & 0700) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, const std::string& bytes,
                                                   unsigned mode) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // mkstemp replaces the X's in place, so tmpl then holds the real name.
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(std::strerror(errno));
  // The error number is passed by value because close and unlink may overwrite errno.
  auto fail = [&](int err) {
    close(fd);
    unlink(tmpl.c_str());
    return std::unexpected(std::string(std::strerror(err)));
  };
  // Set on the descriptor before any byte is written; unlike a mode given at creation, it is not
  // narrowed by the umask.
  if (fchmod(fd, mode) != 0) return fail(errno);
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // write may take fewer bytes than asked, so the next round starts after those it took.
    off += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (fsync(fd) != 0) return fail(errno);
  // This path does not use fail: on Linux the descriptor is released even when close reports an
  // error, and closing it twice could hit a file another thread has just opened.
  if (close(fd) != 0) {
    int err = errno;
    unlink(tmpl.c_str());
    return std::unexpected(std::string(std::strerror(err)));
  }
  if (rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(tmpl.c_str());
    return std::unexpected(std::string(std::strerror(err)));
  }
  // The rename is durable only once the folder entry is.
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  // Failures here are not reported, as the new file is already in place.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

Store::Store(fs::path file) : file_(std::move(file)) {}

std::expected<void, std::string> Store::open_locked() {
  if (loaded_) return {};
  std::ifstream in(file_, std::ios::binary);
  // A missing file starts an empty store, but one that exists and cannot be read is an error, so
  // the next update does not replace it. loaded_ stays false then, and a later call tries again.
  if (!in) {
    std::error_code ec;
    if (fs::exists(file_, ec) && !fs::is_directory(file_, ec))
      return std::unexpected(fmt_error("cannot read " + file_.string()));
    if (fs::is_directory(file_, ec)) return std::unexpected(file_.string() + " is a directory");
    data_ = json::object();
    loaded_ = true;
    return {};
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // Exceptions are off, so malformed text yields a discarded value. That is not an object, nor is
  // a top-level array, and either way the store starts empty.
  json parsed = json::parse(ss.str(), nullptr, false);
  data_ = parsed.is_object() ? std::move(parsed) : json::object();
  loaded_ = true;
  return {};
}

std::string Store::fmt_error(const std::string& what) { return what + ": " + std::strerror(errno); }

std::expected<void, std::string> Store::open() {
  std::lock_guard lock(mutex_);
  return open_locked();
}

std::optional<json> Store::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  // To the caller, a store that cannot be opened looks the same as an absent key.
  if (!open_locked()) return std::nullopt;
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> Store::get_string(const std::string& key) {
  auto value = get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::expected<void, std::string> Store::save_locked() {
  if (auto r = ensure_private_dir(file_.parent_path()); !r) return r;
  return write_file_atomic(file_, data_.dump(2) + "\n", 0600);
}

std::expected<void, std::string> Store::update(const std::function<void(json&)>& change) {
  std::lock_guard lock(mutex_);
  if (auto r = open_locked(); !r) return std::unexpected("Failed to open store: " + r.error());
  // The change is made in memory first. If saving fails, data_ keeps it, and the next successful
  // update writes it too.
  change(data_);
  if (auto r = save_locked(); !r) return std::unexpected("Failed to save store: " + r.error());
  return {};
}

}  // namespace corvane

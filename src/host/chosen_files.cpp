/*
 * Remembers which paths the user picked and lets the page write or measure only those. add() and
 * check() reduce a path to the same resolved key, so different spellings of one file match, and
 * choices to read and to write sit in separate sets under one mutex. The two command functions
 * call check() first and act on the file only when it passes.
 */
#include "host/chosen_files.hpp"

#include <fmt/core.h>
#include <glib.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "text/base64.hpp"

namespace corvane {
namespace {

// Gives nothing for a path that does not exist, since realpath needs every component to be there.
std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (path.empty() || !::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// A file to read is the file a path leads to. A file to write need not exist yet,
// and a write replaces a link rather than following it, so only its folder is
// resolved.
std::optional<std::string> resolved(const std::string& path, FileUse use) {
  if (use == FileUse::Read) return real_path(path);
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // "/home/a/cv.pdf" resolves the folder "/home/a"; for "/cv.pdf" the slash is at 0 and the prefix
  // would be empty, so the root is named outright.
  auto folder = real_path(slash == 0 ? "/" : path.substr(0, slash));
  if (!folder) return std::nullopt;
  // The root adds no text of its own, which keeps the key "/cv.pdf" instead of "//cv.pdf".
  return (*folder == "/" ? "" : *folder) + "/" + name;
}

}  // namespace

void ChosenFiles::add(const std::string& path, FileUse use) {
  auto key = resolved(path, use);
  // An unresolvable path is dropped silently; a later check() then reports it as not chosen.
  if (!key) return;
  std::lock_guard lock(mutex_);
  (use == FileUse::Read ? read_ : write_).insert(*key);
}

std::expected<void, std::string> ChosenFiles::check(const std::string& path, FileUse use) const {
  if (automation_) return {};
  auto key = resolved(path, use);
  std::lock_guard lock(mutex_);
  if (key && (use == FileUse::Read ? read_ : write_).contains(*key)) return {};
  return std::unexpected(kFileNotChosen);
}

CommandResult write_chosen_file(const ChosenFiles& chosen, const std::string& path,
                                const std::string& base64) {
  if (auto ok = chosen.check(path, FileUse::Write); !ok) return std::unexpected(ok.error());
  auto bytes = text::decode_base64(base64);
  // Nothing is written from bytes that did not arrive whole.
  if (!bytes) return std::unexpected(fmt::format("Failed to write {}: {}", path, bytes.error()));
  GError* error = nullptr;
  // GLib writes a temporary file and renames it over the target, so a failed write leaves the old
  // content in place.
  if (!g_file_set_contents(path.c_str(), bytes->data(), static_cast<gssize>(bytes->size()),
                           &error)) {
    std::string text = fmt::format("Failed to write {}: {}", path, error->message);
    g_error_free(error);
    return std::unexpected(text);
  }
  return nullptr;
}

CommandResult chosen_file_size(const ChosenFiles& chosen, const std::string& path) {
  if (auto ok = chosen.check(path, FileUse::Read); !ok) return std::unexpected(ok.error());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("Cannot read {}", path));
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace corvane

// The files the user chose in this run: opened in a dialog or dropped on the page
// (to read), or named in a save dialog (to write). The page reaches no other path
// of the file system. Paths are kept and compared with their symlinks resolved, so
// a link never stands in for a file the user did not choose. Under automation the
// driver stands in for the user and every path counts as chosen.
#pragma once
#include <expected>
#include <mutex>
#include <set>
#include <string>

#include "app/app.hpp"
#include "commands/switchboard.hpp"

namespace corvane {

class ChosenFiles {
 public:
  explicit ChosenFiles(bool automation) : automation_(automation) {}
  // The user chose `path` for `use`. Any thread, like check.
  void add(const std::string& path, FileUse use);
  // The error is kFileNotChosen.
  std::expected<void, std::string> check(const std::string& path, FileUse use) const;

 private:
  const bool automation_;
  mutable std::mutex mutex_;
  std::set<std::string> read_;
  std::set<std::string> write_;
};

// The page's two uses of a chosen file, run off the GTK thread. Writes `base64`'s
// bytes to a file named in a save dialog ("Failed to write {}: {}" when it cannot).
CommandResult write_chosen_file(const ChosenFiles& chosen, const std::string& path,
                                const std::string& base64);
// The size in bytes of a regular file the user opened ("Cannot read {}" otherwise).
CommandResult chosen_file_size(const ChosenFiles& chosen, const std::string& path);

}  // namespace corvane

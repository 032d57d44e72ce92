// Files the user drops on the page. The web view gives the page a dropped file's
// bytes but never its path, so the page hands the bytes over and the host keeps
// them in a private folder (0700, under the user's runtime directory) until the
// app exits; each kept file joins the files the user chose, so the document
// commands read it like a file opened in a dialog.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>

#include "commands/switchboard.hpp"

namespace corvane {

class ChosenFiles;

// The most a dropped file may hold, like the largest resume the page takes.
inline constexpr std::size_t kMaxDroppedBytes = std::size_t{10} << 20;

class DroppedFiles {
 public:
  // Keeps the files under `runtime_dir` (the user's runtime directory).
  DroppedFiles(ChosenFiles& chosen, std::string runtime_dir);
  // Keeps `base64`'s bytes as a file named `name`; the result is its path. Any
  // thread. Strict Base64, at most kMaxDroppedBytes; the error is "Failed to keep
  // the dropped file: {}".
  CommandResult keep(const std::string& name, const std::string& base64);
  // Removes every kept file; once, at exit.
  void remove_all();

 private:
  std::expected<std::string, std::string> private_folder();

  ChosenFiles& chosen_;
  const std::string runtime_dir_;
  std::mutex mutex_;
  std::string folder_;  // empty until the first drop
};

}  // namespace corvane

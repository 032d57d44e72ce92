#include "host/dropped_files.hpp"

#include <fmt/core.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "host/chosen_files.hpp"
#include "text/base64.hpp"

namespace corvane {

namespace {

std::unexpected<std::string> failed(std::string_view why) {
  return std::unexpected(fmt::format("Failed to keep the dropped file: {}", why));
}

// The dropped name as one harmless path segment; the extension is kept, since the
// document commands choose the reader by it.
std::string safe_name(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  for (char& c : base)
    if (c == '\0') c = '_';
  if (base.empty() || base == "." || base == "..") return "dropped-file";
  return base;
}

}  // namespace

DroppedFiles::DroppedFiles(ChosenFiles& chosen, std::string runtime_dir)
    : chosen_(chosen), runtime_dir_(std::move(runtime_dir)) {}

std::expected<std::string, std::string> DroppedFiles::private_folder() {
  std::lock_guard lock(mutex_);
  if (!folder_.empty()) return folder_;
  std::string pattern = runtime_dir_ + "/app.corvane-drops-XXXXXX";
  if (!g_mkdtemp_full(pattern.data(), 0700)) return failed(std::strerror(errno));
  folder_ = pattern;
  return folder_;
}

CommandResult DroppedFiles::keep(const std::string& name, const std::string& base64) {
  // Four Base64 characters carry three bytes: a longer text is refused undecoded.
  if (base64.size() / 4 * 3 > kMaxDroppedBytes + 2)
    return failed(fmt::format("it is larger than {} MiB", kMaxDroppedBytes >> 20));
  auto bytes = text::decode_base64(base64);
  if (!bytes) return failed("its contents are not valid Base64 (" + bytes.error() + ")");
  if (bytes->size() > kMaxDroppedBytes)
    return failed(fmt::format("it is larger than {} MiB", kMaxDroppedBytes >> 20));
  auto folder = private_folder();
  if (!folder) return std::unexpected(folder.error());
  // Each drop gets a folder of its own, so two drops of the same name never
  // overwrite a file a command may still be reading.
  std::string dir = *folder + "/XXXXXX";
  if (!g_mkdtemp_full(dir.data(), 0700)) return failed(std::strerror(errno));
  std::string path = dir + "/" + safe_name(name);
  GError* error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), bytes->data(), static_cast<gssize>(bytes->size()),
                                G_FILE_SET_CONTENTS_NONE, 0600, &error)) {
    auto result = failed(error->message);
    g_error_free(error);
    return result;
  }
  chosen_.add(path, FileUse::Read);
  return nlohmann::ordered_json(path);
}

void DroppedFiles::remove_all() {
  std::lock_guard lock(mutex_);
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

}  // namespace corvane

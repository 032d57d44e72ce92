// Files the user drops on the page. The web view gives the page a dropped file's
// bytes but never its path, so the page hands the bytes over and the host keeps
// them in a private folder (0700, under the user's runtime directory) until the
// app exits; the document commands then read them like a file chosen in a dialog.
#include <fmt/core.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "host/bridge.hpp"
#include "host/host.hpp"
#include "host/shell_ops.hpp"

namespace corvane {

using nlohmann::json;

namespace {

std::mutex folder_mutex;
std::string drop_folder;  // empty until the first drop

std::unexpected<std::string> failed(std::string_view why) {
  return std::unexpected(fmt::format("Failed to keep the dropped file: {}", why));
}

std::expected<std::string, std::string> private_folder() {
  std::lock_guard lock(folder_mutex);
  if (!drop_folder.empty()) return drop_folder;
  std::string pattern = std::string(g_get_user_runtime_dir()) + "/app.corvane-drops-XXXXXX";
  if (!g_mkdtemp_full(pattern.data(), 0700)) return failed(std::strerror(errno));
  drop_folder = pattern;
  return drop_folder;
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

// Each drop gets a folder of its own, so two drops of the same name never
// overwrite a file a command may still be reading.
CommandResult keep_dropped(const std::string& name, const std::string& base64) {
  auto folder = private_folder();
  if (!folder) return std::unexpected(folder.error());
  std::string dir = *folder + "/XXXXXX";
  if (!g_mkdtemp_full(dir.data(), 0700)) return failed(std::strerror(errno));
  std::string path = dir + "/" + name;
  gsize len = 0;
  guchar* bytes = g_base64_decode(base64.c_str(), &len);
  GError* error = nullptr;
  bool ok =
      g_file_set_contents_full(path.c_str(), reinterpret_cast<const char*>(bytes),
                               static_cast<gssize>(len), G_FILE_SET_CONTENTS_NONE, 0600, &error);
  g_free(bytes);
  if (!ok) {
    auto result = failed(error->message);
    g_error_free(error);
    return result;
  }
  return nlohmann::ordered_json(path);
}

}  // namespace

void store_dropped_file(Host& host, WebKitWebView*, const json& args,
                        std::shared_ptr<PageReply> reply) {
  if (!args.contains("name") || !args["name"].is_string() || !args.contains("base64") ||
      !args["base64"].is_string()) {
    reply->send(std::unexpected(std::string("A dropped file needs a name and its contents")));
    return;
  }
  std::string name = safe_name(args["name"].get<std::string>());
  std::string base64 = args["base64"].get<std::string>();
  host.runtime().spawn([&host, name, base64 = std::move(base64), reply] {
    CommandResult result = keep_dropped(name, base64);
    host.post_to_main([&host, reply, result] {
      // The page may measure and upload it like a file picked in a dialog.
      if (result) host.chosen_files().opened.insert(result->get<std::string>());
      reply->send(result);
    });
  });
}

void remove_dropped_files() {
  std::lock_guard lock(folder_mutex);
  if (drop_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(drop_folder, ignored);
  drop_folder.clear();
}

}  // namespace corvane

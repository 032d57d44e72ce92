#include "host/opener.hpp"

#include <fmt/core.h>
#include <gio/gio.h>

#include "host/bridge.hpp"
#include "host/shell_ops.hpp"

namespace corvane {

std::expected<void, std::string> open_in_browser(std::string_view url) {
  if (!(url.starts_with("https://") || url.starts_with("http://")))
    return std::unexpected("Only http and https links can be opened");
  const std::string address(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    std::string text = fmt::format("Failed to open {}: {}", address, error->message);
    g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

void open_url(Host&, WebKitWebView*, const nlohmann::json& args, std::shared_ptr<PageReply> reply) {
  if (auto opened = open_in_browser(args.value("url", "")); !opened)
    return reply->fail(opened.error());
  reply->send(nlohmann::json(nullptr));
}

}  // namespace corvane

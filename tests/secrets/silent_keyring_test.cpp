// A secret service that owns its name on a private session bus and never answers
// (run under dbus-run-session): saves must give up in time and keep the keys in
// the private file, and a restart must read them from there.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/secrets.hpp"
#include "commands/settings.hpp"
#include "core/testkit.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Swallows every method call addressed to it, as a keyring waiting on an unlock
// prompt nobody can see does.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

class SilentSecretService {
 public:
  SilentSecretService() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return;
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      g_error_free(error);
      return;
    }
    g_dbus_connection_add_filter(connection_, swallow_calls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      g_error_free(error);
      return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    owns_name_ = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
  }
  ~SilentSecretService() {
    if (connection_) g_object_unref(connection_);
  }
  bool ready() const { return owns_name_; }

 private:
  GDBusConnection* connection_ = nullptr;
  bool owns_name_ = false;
};

AppSettings sample() {
  AppSettings s;
  s.anthropicKey = "sk-ant-typed";
  s.geminiKey = "gem-typed";
  s.cloudflareApiToken = "cf-typed";
  s.selectedModel = AiModel::GeminiFlash;
  return s;
}

}  // namespace

TEST(SilentKeyring, SaveGivesUpInTimeAndARestartReadsTheFile) {
  SilentSecretService keyring;
  ASSERT_TRUE(keyring.ready()) << "needs a private session bus (dbus-run-session)";
  constexpr auto kTimeout = 1s;
  constexpr auto kMargin = 2s;
  TempDir dir;
  auto path = dir.path() / "settings.json";

  auto secrets = make_secret_store(kTimeout);
  ::testing::internal::CaptureStderr();
  auto start = std::chrono::steady_clock::now();
  {
    Store store(path);
    ASSERT_TRUE(persist_to_store(store, *secrets, sample()));
  }
  auto took = std::chrono::steady_clock::now() - start;
  std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(took, kTimeout + kMargin);
  // One line says where the keys went; no key appears in it.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_NE(warnings.find("secret service did not answer"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("typed"), std::string::npos);

  json file = json::parse(read_file(path));
  EXPECT_EQ(file["app_settings"]["anthropicKey"], "sk-ant-typed");
  EXPECT_EQ(file["app_settings"]["cloudflareApiToken"], "cf-typed");

  // A restart, with the keyring still silent.
  auto restarted = make_secret_store(kTimeout);
  start = std::chrono::steady_clock::now();
  Store again(path);
  auto loaded = load_from_store(again, *restarted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeout + kMargin);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, sample());
}

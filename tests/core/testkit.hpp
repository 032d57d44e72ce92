// Shared helpers for the core tests: a temporary folder, an in-memory secret
// service and an App stand-in whose "main thread" runs work inline.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/runtime.hpp"
#include "commands/register.hpp"
#include "commands/switchboard.hpp"
#include "state.hpp"

namespace corvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Commands run on worker threads at once, and the real secret service takes
// that; so does this stand-in.
class MemorySecrets : public SecretStore {
 public:
  bool available = true;
  std::map<std::string, std::string> entries;
  std::mutex mutex;
  std::optional<std::string> lookup(const std::string& key) override;
  bool store(const std::string& key, const std::string& value) override;
  bool clear(const std::string& key) override;
};

// The core tests run without windows: every look-up misses.
class NoWindows : public Windows {
 public:
  bool exists(const std::string&) override { return false; }
  std::expected<void, std::string> create_overlay() override {
    return std::unexpected("No window shell");
  }
  std::expected<bool, std::string> is_visible(const std::string&) override { return false; }
  std::expected<void, std::string> hide(const std::string&) override { return {}; }
  std::expected<void, std::string> show(const std::string&) override { return {}; }
  std::expected<void, std::string> focus(const std::string&) override { return {}; }
};

class FakeApp : public App {
 public:
  explicit FakeApp(std::filesystem::path store_file) : store_(std::move(store_file)) {}
  Store& store() override { return store_; }
  SecretStore& secrets() override { return secrets_; }
  void emit(const std::string& event, const nlohmann::json& payload) override;
  void post_to_main(std::function<void()> fn) override { fn(); }
  Windows& windows() override { return windows_; }
  // The tests stand in for the user: every path counts as chosen unless a test
  // gives its own rule.
  std::expected<void, std::string> check_chosen(const std::string& path, FileUse use) override {
    return chosen ? chosen(path, use) : std::expected<void, std::string>();
  }

  std::function<std::expected<void, std::string>(const std::string&, FileUse)> chosen;
  MemorySecrets secrets_;
  NoWindows windows_;
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;

 private:
  Store store_;
};

// A switchboard with every command bound, over a fresh state and a FakeApp whose
// store lives in its own temporary folder.
struct Harness {
  TempDir dir;
  AppState state;
  FakeApp app{dir.path() / "settings.json"};
  Runtime runtime;
  Switchboard board{state, app, runtime};
  Harness() {
    if (auto ok = register_commands(board); !ok) ADD_FAILURE() << ok.error();
  }
  CommandResult call(const std::string& name, const nlohmann::json& args,
                     const ChannelFactory& channels = {}) {
    return board.call(name, args, channels);
  }
};

std::string read_file(const std::filesystem::path& p);
std::string fixture_path(const std::string& relative);

}  // namespace corvane::testing

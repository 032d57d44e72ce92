/*
 * Gives the tests a throwaway folder, an in-memory secret store, a recorder of emitted events and
 * file helpers. The store and the recorder lock a mutex for each call, as commands may reach them
 * from several threads.
 */
#include "core/testkit.hpp"

#include <fstream>
#include <sstream>

namespace corvane::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer.
  path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
  // Errors go into ec, as a throwing destructor would end the test program. Owner rights come back
  // first, for a folder without them could not be emptied.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> MemorySecrets::lookup(const std::string& key) {
  std::lock_guard lock(mutex);
  // No service and no such key both give nullopt; the mark tells them apart.
  mark_unread(key, !available);
  if (!available) return std::nullopt;
  auto it = entries.find(key);
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

bool MemorySecrets::store(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex);
  if (!available) return false;
  entries[key] = value;
  mark_unread(key, false);
  return true;
}

bool MemorySecrets::clear(const std::string& key) {
  std::lock_guard lock(mutex);
  if (!available) return false;
  entries.erase(key);
  return true;
}

void FakeApp::emit(const std::string& event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex);
  events.emplace_back(event, payload);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string fixture_path(const std::string& relative) {
  return std::string(CORVANE_FIXTURES) + "/" + relative;
}

}  // namespace corvane::testing

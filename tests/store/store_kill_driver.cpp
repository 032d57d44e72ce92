// Saves records into a store file from several threads at once, for ever, so the
// kill test can stop it with SIGKILL at any point of a save.
// Usage: store_kill_driver <settings.json>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/store.hpp"
#include "store/kill_record.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  corvane::Store store(argv[1]);
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer)
    writers.emplace_back([&store, writer] {
      for (long seq = 0;; ++seq)
        (void)store.update([&](nlohmann::json& data) {
          data["app_settings"] = corvane::testing::kill_record(writer, seq);
        });
    });
  // The test times its kill from here, so a slow start (sanitizers) does not
  // make every kill land before the first save.
  std::fputs("saving\n", stdout);
  std::fflush(stdout);
  for (auto& w : writers) w.join();
}

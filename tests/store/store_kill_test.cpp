// SIGKILL during concurrent saves, 200 times: the store file always parses and
// holds one of the records that were saved, never a torn or mixed one.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "app/store.hpp"
#include "core/testkit.hpp"
#include "store/kill_record.hpp"

// Seeds the store, then in each round spawns the driver, waits for its first output byte, kills it
// after a random delay, reaps it and checks the file. The rounds share one file, so each driver
// starts from what the last kill left.
extern char** environ;

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;

TEST(StoreKill, EveryKillLeavesASavedRecord) {
  TempDir dir;
  auto path = dir.path() / "app.corvane" / "settings.json";
  {
    Store seed(path);
    // The driver's writers are 0 to 3, so 9 marks a file that no driver has saved to yet.
    ASSERT_TRUE(seed.update([](json& d) { d["app_settings"] = kill_record(9, 0); }));
  }
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int later_records = 0;
  for (int round = 0; round < 200; ++round) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    std::string driver = STORE_KILL_DRIVER, file = path.string();
    char* argv[] = {driver.data(), file.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, driver.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a driver that exits before printing makes read() return
    // 0 instead of blocking for ever.
    close(out[1]);
    char started = 0;
    ASSERT_EQ(read(out[0], &started, 1), 1) << "the driver did not start saving";
    close(out[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    // Once reaped, the driver's threads can no longer change the file read below.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the driver ended on its own in round " << round;

    // With exceptions off, torn JSON gives a discarded value, which is_object() rejects.
    json data = json::parse(read_file(path), nullptr, false);
    ASSERT_TRUE(data.is_object()) << "round " << round << ": the store does not parse";
    ASSERT_TRUE(is_saved_record(data["app_settings"])) << "round " << round;
    if (data["app_settings"]["writer"] != 9) ++later_records;
  }
  // The kills landed while saves were under way, not only before the first one.
  EXPECT_GT(later_records, 0);
}

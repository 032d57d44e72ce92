// The command contract in one place: the modules' table against the 21 names, and
// the page's typed map of commands (ui/src/platform/commands.ts) against the table.
#include <gtest/gtest.h>

#include "commands/register.hpp"
#include "core/page_map.hpp"
#include "core/testkit.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

CommandBody ok_body() {
  return [](const Args&, CommandContext&) -> CommandResult { return nlohmann::json(nullptr); };
}

// How the page spells each argument type.
std::string page_type(ArgType type) {
  switch (type) {
    case ArgType::String:
      return "string";
    case ArgType::OptString:
      return "string | null";
    case ArgType::Channel:
      return "Channel<string>";
    case ArgType::NonNegInt:
      return "number";
    case ArgType::Settings:
      return "AppSettings";
    case ArgType::StringPairs:
      return "[string, string][]";
    case ArgType::History:
      return "ChatTurn[]";
  }
  return "?";
}

// The page's key: one the core lets the page leave out is optional (`key?`) there,
// except the nullable string, which the page always spells out.
std::string page_key(const ArgSpec& a) {
  return a.type == ArgType::History ? std::string(a.key) + "?" : std::string(a.key);
}

}  // namespace

TEST(CommandContract, EveryNameHasOneBodyAndNoOtherIsRegistered) {
  std::vector<Command> table = command_table();
  ASSERT_TRUE(check_contract(table)) << check_contract(table).error();
  ASSERT_EQ(table.size(), kCommandNames.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, kCommandNames[i]);
    EXPECT_TRUE(table[i].body) << table[i].name;
  }
  AppState state;
  TempDir dir;
  FakeApp app(dir.path() / "settings.json");
  Runtime runtime;
  Switchboard board(state, app, runtime);
  EXPECT_TRUE(register_commands(board));
}

TEST(CommandContract, BrokenTablesAreRefusedWithEveryFault) {
  std::vector<Command> table = command_table();
  auto without = [&](std::string_view name) {
    std::vector<Command> t;
    for (const Command& c : table)
      if (c.name != name) t.push_back(c);
    return t;
  };
  std::vector<Command> missing = without("crawl_multiple_pages");
  EXPECT_EQ(check_contract(missing).error(),
            "The command table breaks the contract: crawl_multiple_pages has no body");

  std::vector<Command> extra = table;
  extra.push_back({"delete_everything", {}, ok_body()});
  extra.push_back({"load_settings", {}, ok_body()});
  extra[0].body = nullptr;
  EXPECT_EQ(check_contract(extra).error(),
            "The command table breaks the contract: send_message has no body; delete_everything "
            "is not a command of the contract; load_settings is registered 2 times");

  // Nothing of a refused table is installed: every name still answers "not found".
  AppState state;
  TempDir dir;
  FakeApp app(dir.path() / "settings.json");
  Runtime runtime;
  Switchboard board(state, app, runtime);
  ASSERT_FALSE(board.install(std::move(extra)));
  EXPECT_EQ(board.call("load_settings", nlohmann::json::object()).error(),
            "Command load_settings not found");
}

TEST(CommandContract, ThePageTypesEveryCommandWithItsArguments) {
  const std::string path = std::string(CORVANE_SOURCE_DIR) + "/ui/src/platform/commands.ts";
  const std::string source = read_file(path);
  ASSERT_FALSE(source.empty()) << "cannot read " << path;
  std::string problem;
  std::vector<PageRow> page = page_rows(source, "Commands", &problem);
  ASSERT_TRUE(problem.empty()) << problem;

  std::vector<PageRow> core;
  for (const Command& c : command_table()) {
    PageRow row{c.name, {}};
    for (const ArgSpec& a : c.args) row.args.emplace_back(page_key(a), page_type(a.type));
    core.push_back(std::move(row));
  }
  ASSERT_EQ(page.size(), core.size());
  for (std::size_t i = 0; i < core.size(); ++i) EXPECT_EQ(page[i], core[i]);
}

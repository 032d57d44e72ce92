// The command contract in one place: the modules' table against the 21 names, and
// the page's typed map of commands (ui/src/platform/commands.ts) against the table.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "commands/register.hpp"
#include "core/testkit.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

CommandBody ok_body() {
  return [](const Args&, CommandContext&) -> CommandResult { return nlohmann::json(nullptr); };
}

// The table as names with their argument keys and types, for comparing.
struct Row {
  std::string name;
  std::vector<std::pair<std::string, std::string>> args;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
  out << r.name << "(";
  for (const auto& [k, t] : r.args) out << k << ": " << t << "; ";
  return out << ")";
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

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// `{ a: T; b: U }` as its keys and types, split at the top level only.
std::vector<std::pair<std::string, std::string>> record_fields(const std::string& record) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string inner = trimmed(record.substr(1, record.size() - 2));
  int depth = 0;
  std::string field;
  auto flush = [&] {
    std::string f = trimmed(field);
    field.clear();
    if (f.empty()) return;
    auto colon = f.find(':');
    out.emplace_back(trimmed(f.substr(0, colon)),
                     colon == std::string::npos ? "" : trimmed(f.substr(colon + 1)));
  };
  for (char c : inner) {
    if (c == '{' || c == '[' || c == '<' || c == '(') ++depth;
    if (c == '}' || c == ']' || c == '>' || c == ')') --depth;
    if (c == ';' && depth == 0)
      flush();
    else
      field += c;
  }
  flush();
  return out;
}

// The rows of `export interface Commands { ... }`, one command per line.
std::vector<Row> page_rows(const std::string& source, std::string* problem) {
  std::vector<Row> rows;
  auto start = source.find("export interface Commands {");
  if (start == std::string::npos) {
    *problem = "no `export interface Commands {`";
    return rows;
  }
  auto end = source.find("\n}", start);
  std::string body = source.substr(start, end - start);
  static const std::regex line(R"(^\s*(\w+):\s*\{\s*args:\s*(.*?);\s*result:\s*(.+?)\s*\};\s*$)");
  std::istringstream in(body);
  std::string text;
  std::getline(in, text);  // the interface line itself
  while (std::getline(in, text)) {
    if (trimmed(text).empty() || trimmed(text).starts_with("//")) continue;
    std::smatch m;
    if (!std::regex_match(text, m, line)) {
      *problem = "a line that is not `name: { args: ...; result: ... };`: " + text;
      return rows;
    }
    Row row{m[1], {}};
    std::string args = trimmed(m[2]);
    if (args.starts_with("{") && args.ends_with("}"))
      row.args = record_fields(args);
    else if (args != "None" && args != "Record<string, never>")
      *problem = row.name + " has arguments of an unknown form: " + args;
    rows.push_back(std::move(row));
  }
  return rows;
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
  std::vector<Row> page = page_rows(source, &problem);
  ASSERT_TRUE(problem.empty()) << problem;

  std::vector<Row> core;
  for (const Command& c : command_table()) {
    Row row{c.name, {}};
    for (const ArgSpec& a : c.args) row.args.emplace_back(page_key(a), page_type(a.type));
    core.push_back(std::move(row));
  }
  ASSERT_EQ(page.size(), core.size());
  for (std::size_t i = 0; i < core.size(); ++i) EXPECT_EQ(page[i], core[i]);
}

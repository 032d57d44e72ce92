/*
 * Drives the command switchboard through a Harness and pins the error texts, channel traffic and
 * key order that a caller gets back. Tests swap a command's body with replace_body, so that
 * argument checking, channels, threads and results can be watched without the real work behind the
 * command. Harness::call returns the result directly, while dispatch hands it to a reply callback,
 * so the dispatch test waits on futures. A Harness belongs to one test, and so do the bodies
 * replaced in it.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "core/testkit.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;

// The set drops duplicates, so both sizes can be 21 only if no two entries share a name; one
// repeated name would leave 21 entries but 20 names.
TEST(Switchboard, TableHasTheTwentyOneCommands) {
  const auto& t = command_table();
  ASSERT_EQ(t.size(), 21u);
  std::set<std::string> names;
  for (const auto& c : t) names.insert(c.name);
  EXPECT_EQ(names.size(), 21u);
  EXPECT_TRUE(names.contains("crawl_multiple_pages"));
}

TEST(Switchboard, ArgumentErrors) {
  const json channel = {{kChannelMarker, 1}};
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // Where a call has two faults, the text shows which is found first: with message 3 and no
  // onToken, the complaint is about message. Load_settings is refused because names are matched
  // with their case.
  const std::vector<Case> cases = {
      {"nope", json::object(), "Command nope not found"},
      {"Load_settings", json::object(), "Command Load_settings not found"},
      {"save_resume_text",
       {{"text", "x"}},
       "command save_resume_text missing required key fileName"},
      {"save_resume_text",
       {{"fileName", "x"}},
       "command save_resume_text missing required key text"},
      {"capture_screen",
       {{"monitorIndex", -1}},
       "invalid args `monitorIndex` for command `capture_screen`: invalid value: integer `-1`, "
       "expected usize"},
      {"capture_screen",
       {{"monitorIndex", "0"}},
       "invalid args `monitorIndex` for command `capture_screen`: invalid type: string \"0\", "
       "expected usize"},
      {"save_settings", json::object(), "command save_settings missing required key settings"},
      {"send_message",
       {{"message", 3}, {"screenshot", nullptr}},
       "invalid args `message` for command `send_message`: invalid type: integer `3`, expected a "
       "string"},
      {"send_message",
       {{"message", "hi"}, {"screenshot", nullptr}, {"onToken", "x"}},
       "invalid args `onToken` for command `send_message`: invalid type: string \"x\", expected a "
       "channel"},
      {"send_message",
       {{"message", "hi"}, {"onToken", channel}, {"history", "x"}},
       "invalid args `history` for command `send_message`: invalid type: string \"x\", expected "
       "a sequence"},
      {"send_message",
       {{"message", "hi"}, {"onToken", channel}, {"history", {3}}},
       "invalid args `history` for command `send_message`: invalid type: integer `3`, expected "
       "struct ChatTurn"},
      {"send_message",
       {{"message", "hi"},
        {"onToken", channel},
        {"history", {{{"role", "system"}, {"content", "a"}}}}},
       "invalid args `history` for command `send_message`: unknown variant `system`, expected "
       "`user` or `assistant`"},
      {"send_message",
       {{"message", "hi"}, {"onToken", channel}, {"history", {{{"role", "user"}}}}},
       "invalid args `history` for command `send_message`: missing field `content`"},
      {"send_message",
       {{"message", "hi"}, {"onToken", channel}, {"history", {{{"role", "user"}, {"content", 7}}}}},
       "invalid args `history` for command `send_message`: invalid type: integer `7`, expected a "
       "string"},
      {"crawl_multiple_pages",
       {{"pages", json::array({json::array({"a"})})}},
       "invalid args `pages` for command `crawl_multiple_pages`: invalid length 1, expected a "
       "tuple of size 2"},
  };
  // Commands bound by later modules may still be unbound here: bind a recording body.
  Harness h;
  // Counts the bodies that ran. They return success, so a check that let a bad argument through
  // would show both here and as a failed assertion in the loop.
  int ran = 0;
  for (const char* name :
       {"save_resume_text", "capture_screen", "send_message", "crawl_multiple_pages"})
    h.board.replace_body(name, [&](const Args&, CommandContext&) -> CommandResult {
      ++ran;
      return json(nullptr);
    });
  for (const auto& c : cases) {
    auto r = h.call(c.command, c.args);
    ASSERT_FALSE(r) << c.command;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(ran, 0);
}

TEST(Switchboard, SettingsRecordErrorsNameTheProblem) {
  Harness h;
  // The defaults serialise to a complete record, so taking out one key leaves exactly one fault.
  json rec = settings_to_json(AppSettings{});
  rec.erase("hotkeys");
  auto r = h.call("save_settings", {{"settings", rec}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `settings` for command `save_settings`: missing field `hotkeys`");
  // Starts from a full record again; otherwise the missing hotkeys could be reported instead of
  // the model.
  rec = settings_to_json(AppSettings{});
  rec["selectedModel"] = "gpt-53";
  r = h.call("save_settings", {{"settings", rec}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(
      "invalid args `settings` for command `save_settings`: unknown variant `gpt-53`"));
  // A refused record must not reach the disk. The folder is new for each Harness, so a file here
  // could only come from this test.
  EXPECT_FALSE(std::filesystem::exists(h.app.store().path()));
}

TEST(Switchboard, ChannelsAndOptionalArguments) {
  Harness h;
  std::vector<std::string> got;
  h.board.replace_body("send_message", [](const Args& a, CommandContext&) -> CommandResult {
    a.channel("onToken").send("one");
    a.channel("onToken").send("two");
    const ai::History& turns = a.history("history");
    // The reply packs what the body saw: the screenshot or none, the number of turns, and the last
    // turn's content if there is one. Two turns ending in b give "none 2 b".
    return json(a.opt_str("screenshot").value_or("none") + " " + std::to_string(turns.size()) +
                (turns.empty() ? "" : " " + turns.back().content));
  });
  auto factory = [&](std::uint64_t id) {
    // The id is copied because it is the factory's parameter and is gone once the channel is used;
    // got lives on in the test and is taken by reference. Channel 7 sending one records 7one.
    return TokenChannel([&, id](const std::string& f) { got.push_back(std::to_string(id) + f); });
  };
  auto r = h.call("send_message",
                  {{"message", "q"}, {"screenshot", nullptr}, {"onToken", {{kChannelMarker, 7}}}},
                  factory);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "none 0");
  EXPECT_EQ(got, (std::vector<std::string>{"7one", "7two"}));
  // The history, like the screenshot, may be left out, sent as null or given.
  const json channel = {{kChannelMarker, 8}};
  // No factory is given from here on, yet the body still sends twice, and the call has to succeed
  // all the same.
  r = h.call("send_message", {{"message", "q"}, {"onToken", channel}, {"history", nullptr}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "none 0");
  r = h.call("send_message", {{"message", "q"},
                              {"onToken", channel},
                              {"history",
                               {{{"role", "user"}, {"content", "a"}, {"extra", 1}},
                                {{"role", "assistant"}, {"content", "b"}}}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "none 2 b");
}

TEST(Switchboard, DispatchRunsOffTheCallingThreadAndRepliesOnce) {
  Harness h;
  auto caller = std::this_thread::get_id();
  std::promise<std::thread::id> where;
  h.board.replace_body("get_resume_text", [&](const Args&, CommandContext&) -> CommandResult {
    where.set_value(std::this_thread::get_id());
    return json(nullptr);
  });
  std::promise<CommandResult> reply;
  // The lambdas refer to locals, so the test must wait for both futures before it goes on. A
  // second reply would call set_value on a satisfied promise, which throws.
  h.board.dispatch(
      {"get_resume_text", json::object(), {}, [&](CommandResult r) { reply.set_value(r); }});
  EXPECT_NE(where.get_future().get(), caller);
  EXPECT_TRUE(reply.get_future().get());
  h.runtime.wait_idle();

  std::promise<CommandResult> unknown;
  h.board.dispatch({"nope", json::object(), {}, [&](CommandResult r) { unknown.set_value(r); }});
  EXPECT_EQ(unknown.get_future().get().error(), "Command nope not found");
}

TEST(Switchboard, ResultsKeepTheirKeyOrder) {
  // Records such as job listings reach the page with their keys in the documented order.
  Harness h;
  h.board.replace_body("search_linkedin", [](const Args&, CommandContext&) -> CommandResult {
    // Plain json sorts its keys and would give company, title, url. The ordered type keeps the
    // order of insertion, and comparing the dumped text makes that order part of the check.
    return nlohmann::ordered_json::array({{{"title", "t"}, {"company", "c"}, {"url", "u"}}});
  });
  auto r = h.call("search_linkedin", {{"keywords", "k"}, {"location", "l"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"([{"title":"t","company":"c","url":"u"}])");
}

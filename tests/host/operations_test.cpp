// The page operations' table: every row's argument shape refuses what does not
// fit it before any handler runs, and the page's typed map of the operations
// (ui/src/platform/operations.ts) names the same operations with the same arguments.
#include "host/operations.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/page_map.hpp"
#include "core/testkit.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;

namespace {

// For each operation: a good call, the same with one argument of a wrong type,
// and with a required argument missing (null where the row has no such argument).
struct Case {
  json good;
  json wrong_type;
  json missing;
};

const std::map<std::string, Case>& cases() {
  const json filters =
      json::array({{{"name", "Documents"}, {"extensions", json::array({"pdf", "docx"})}}});
  const json none = json::object();
  static const std::map<std::string, Case> table = {
      {"open_dialog",
       {{{"title", "Open"}, {"filters", filters}},
        {{"filters",
          json::array({{{"name", "Documents"}, {"extensions", json::array({"pdf", 7})}}})}},
        nullptr}},
      {"save_dialog",
       {{{"defaultPath", "Jane_CV.pdf"}, {"filters", filters}},
        {{"defaultPath", json::array()}},
        nullptr}},
      {"confirm_dialog",
       {{{"message", "Delete?"}, {"kind", "warning"}},
        {{"message", "Delete?"}, {"kind", "loud"}},
        {{"title", "Corvane"}}}},
      {"message_dialog", {{{"message", "Saved"}}, {{"message", true}}, {{"kind", "info"}}}},
      {"write_file",
       {{{"path", "/tmp/x.pdf"}, {"base64", "AAAA"}},
        {{"path", "/tmp/x.pdf"}, {"base64", 12}},
        {{"base64", "AAAA"}}}},
      {"file_size", {{{"path", "/tmp/x.pdf"}}, {{"path", json::array({"/tmp/x.pdf"})}}, none}},
      {"set_size",
       {{{"width", 420}, {"height", 600}}, {{"width", 420.5}, {"height", 600}}, {{"width", 420}}}},
      {"start_drag", {none, nullptr, nullptr}},
      {"content_protection", {none, nullptr, nullptr}},
      {"account_config", {none, nullptr, nullptr}},
      {"list_models",
       {{{"baseUrl", "http://127.0.0.1:11434/v1"}, {"key", "k"}},
        {{"baseUrl", "http://127.0.0.1:11434/v1"}, {"key", 7}},
        {{"key", "k"}}}},
      {"store_dropped_file",
       {{{"name", "cv.pdf"}, {"base64", "AAAA"}},
        {{"name", nullptr}, {"base64", "AAAA"}},
        {{"name", "cv.pdf"}}}},
      {"hotkey_target", {none, nullptr, nullptr}},
      {"speech_support", {none, nullptr, nullptr}},
      {"speech_start",
       {{{"record", false}, {"utterances", true}}, {{"record", true}, {"utterances", 1}}, none}},
      {"speech_stop", {{{"session", 3}}, {{"session", -1}}, none}},
      {"speech_cancel", {{{"session", 3}}, {{"session", "3"}}, none}},
      {"cancel", {{{"channel", 12}}, {{"channel", -1}}, none}},
      {"listen_start",
       {{{"callSource", "alsa_output.pci.monitor"},
         {"transcribeUser", true},
         {"endSilenceMs", 700},
         {"audio", false}},
        {{"transcribeUser", true}, {"endSilenceMs", -700}, {"audio", false}},
        {{"callSource", ""}, {"transcribeUser", true}, {"audio", true}}}},
      {"listen_stop", {{{"session", 1}}, {{"session", "1"}}, none}},
      {"audio_sources", {none, nullptr, nullptr}},
  };
  return table;
}

}  // namespace

TEST(PageOperations, ArgumentsThatDoNotFitTheirRowAreMalformed) {
  std::set<std::string> seen;
  for (const Operation& op : page_operations()) {
    const std::string name(op.name);
    SCOPED_TRACE(name);
    EXPECT_TRUE(seen.insert(name).second) << "a second row of the same name";
    auto it = cases().find(name);
    ASSERT_NE(it, cases().end()) << "no calls in the table of this test";
    const Case& c = it->second;
    auto good = check_operation_args(op, c.good);
    ASSERT_TRUE(good) << c.good.dump();
    EXPECT_EQ(*good, c.good);
    for (const json& bad : {c.wrong_type, c.missing}) {
      if (bad.is_null()) continue;
      EXPECT_EQ(check_operation_args(op, bad).error(), kMalformedMessage) << bad.dump();
    }
    for (const json& not_object :
         {json(nullptr), json(42), json("args"), json::array({1}), json(true)})
      EXPECT_EQ(check_operation_args(op, not_object).error(), kMalformedMessage)
          << not_object.dump();
  }
  EXPECT_EQ(seen.size(), cases().size()) << "the test has calls of an operation that is gone";
  EXPECT_EQ(find_operation("open_url"), nullptr);
}

TEST(PageOperations, HandlersSeeOnlyTheKeysOfTheirRow) {
  const Operation* save = find_operation("save_dialog");
  ASSERT_NE(save, nullptr);
  // An optional key sent as null counts as left out; keys the row does not name go.
  auto checked = check_operation_args(
      *save, {{"title", nullptr}, {"defaultPath", "cv.pdf"}, {"__proto__", 1}, {"extra", "x"}});
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, json({{"defaultPath", "cv.pdf"}}));

  const Operation* size = find_operation("set_size");
  ASSERT_NE(size, nullptr);
  // Integers past the 64-bit range, and counts below zero, do not fit.
  EXPECT_FALSE(check_operation_args(*size, json::parse(R"({"width": 18446744073709551615,
                                                           "height": 1})")));
  EXPECT_TRUE(check_operation_args(*size, {{"width", -5}, {"height", 1}}));
  const Operation* stop = find_operation("speech_stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(check_operation_args(*stop, json::parse(R"({"session": 18446744073709551615})")));
}

namespace {

void collect_named(const Shape& s, std::map<std::string, const Shape*>& out) {
  if (s.kind == Shape::Kind::List) collect_named(*s.element, out);
  if (s.kind != Shape::Kind::Record) return;
  if (!s.name.empty()) out[s.name] = &s;
  for (const Field& f : *s.fields) collect_named(f.shape, out);
}

PageFields fields_of(const std::vector<Field>& fields) {
  PageFields out;
  for (const Field& f : fields)
    out.emplace_back(f.key + (f.optional ? "?" : ""), f.shape.page_type());
  return out;
}

}  // namespace

TEST(PageOperations, ThePageTypesEveryOperationWithItsArguments) {
  const std::string path = std::string(CORVANE_SOURCE_DIR) + "/ui/src/platform/operations.ts";
  const std::string source = read_file(path);
  ASSERT_FALSE(source.empty()) << "cannot read " << path;
  std::string problem;
  std::vector<PageRow> page = page_rows(source, "Operations", &problem);
  ASSERT_TRUE(problem.empty()) << problem;

  std::vector<PageRow> host;
  std::map<std::string, const Shape*> named;
  for (const Operation& op : page_operations()) {
    host.push_back({std::string(op.name), fields_of(op.args)});
    for (const Field& f : op.args) collect_named(f.shape, named);
  }
  ASSERT_EQ(page.size(), host.size());
  for (std::size_t i = 0; i < host.size(); ++i) EXPECT_EQ(page[i], host[i]);
  // A record the page names is declared there with the same fields.
  ASSERT_FALSE(named.empty());
  for (const auto& [name, shape] : named) {
    auto declared = page_interface(source, name);
    ASSERT_TRUE(declared) << "operations.ts does not declare " << name;
    EXPECT_EQ(*declared, fields_of(*shape->fields)) << name;
  }
}

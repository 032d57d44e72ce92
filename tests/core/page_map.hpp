// Reading the page's typed maps of the bridge (ui/src/platform/commands.ts and
// operations.ts) for the contract tests: an exported interface whose members are
// `name: { args: {...} | None; result: ... }`, and the fields of a named
// interface. Layout does not matter: comments are dropped, whitespace is
// collapsed and quotes are single.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

using PageFields = std::vector<std::pair<std::string, std::string>>;

// One member of the map: its name and its argument keys with their types.
struct PageRow {
  std::string name;
  PageFields args;
  bool operator==(const PageRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PageRow& r) {
  out << r.name << "(";
  for (const auto& [k, t] : r.args) out << k << ": " << t << "; ";
  return out << ")";
}

namespace page_map_detail {

inline std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A type as one line: a leading `|` (a union broken over lines) dropped.
inline std::string type_text(std::string t) {
  t = trimmed(t);
  if (t.starts_with("|")) t = trimmed(t.substr(1));
  return t;
}

// The source without comments, with whitespace collapsed and double quotes single.
inline std::string flattened(const std::string& source) {
  std::string out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (source.compare(i, 2, "/*") == 0) {
      i = source.find("*/", i);
      if (i == std::string::npos) break;
      ++i;
      continue;
    }
    char c = source[i] == '"' ? '\'' : source[i];
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// The text between the braces that open at `open`.
inline std::optional<std::string> braced(const std::string& s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '{') ++depth;
    if (s[i] == '}' && --depth == 0) return s.substr(open + 1, i - open - 1);
  }
  return std::nullopt;
}

// `a: T; b?: U;` split at the top level into keys and types.
inline PageFields members(const std::string& inner) {
  PageFields out;
  int depth = 0;
  std::string field;
  auto flush = [&] {
    std::string f = trimmed(field);
    field.clear();
    if (f.empty()) return;
    auto colon = f.find(':');
    out.emplace_back(trimmed(f.substr(0, colon)),
                     colon == std::string::npos ? "" : type_text(f.substr(colon + 1)));
  };
  for (char c : inner) {
    if (c == '{' || c == '[' || c == '<' || c == '(') ++depth;
    if (c == '}' || c == ']' || c == '>' || c == ')') --depth;
    if ((c == ';' || c == ',') && depth == 0)
      flush();
    else
      field += c;
  }
  flush();
  return out;
}

}  // namespace page_map_detail

// The fields of `export interface <name> { ... }`, or nothing when there is none.
inline std::optional<PageFields> page_interface(const std::string& source,
                                                const std::string& name) {
  using namespace page_map_detail;
  std::string flat = flattened(source);
  auto at = flat.find("export interface " + name + " {");
  if (at == std::string::npos) return std::nullopt;
  auto body = braced(flat, flat.find('{', at));
  if (!body) return std::nullopt;
  return members(*body);
}

// The members of the map `export interface <name> { ... }`; a problem (no such
// interface, a member of another form) goes to `problem`.
inline std::vector<PageRow> page_rows(const std::string& source, const std::string& name,
                                      std::string* problem) {
  using namespace page_map_detail;
  std::vector<PageRow> rows;
  auto map = page_interface(source, name);
  if (!map) {
    *problem = "no `export interface " + name + " {`";
    return rows;
  }
  for (const auto& [member, value] : *map) {
    PageRow row{member, {}};
    PageFields parts;
    if (value.starts_with("{") && value.ends_with("}"))
      parts = members(value.substr(1, value.size() - 2));
    if (parts.size() != 2 || parts[0].first != "args" || parts[1].first != "result") {
      *problem = "a member that is not `name: { args: ...; result: ... }`: " + member;
      return rows;
    }
    const std::string& args = parts[0].second;
    if (args.starts_with("{") && args.ends_with("}"))
      row.args = members(args.substr(1, args.size() - 2));
    else if (args != "None" && args != "Record<string, never>")
      *problem = member + " has arguments of an unknown form: " + args;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace corvane::testing

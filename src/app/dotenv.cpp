/*
 * Finds the nearest .env, reads it if its owner and mode allow, and puts the permitted variables
 * into the environment. load_dotenv chains the steps and returns at the first that gives nothing.
 * Parsing is all or nothing, so one bad line means that no variable of the file is applied; it
 * knows no permitted names, which are checked only afterwards. Because setenv is not safe beside
 * threads that read the environment, loading belongs before other threads start.
 */
#include "app/dotenv.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace corvane {

namespace fs = std::filesystem;

namespace {

bool valid_key(const std::string& k) {
  // "A1" and "a.b" pass, while "1A" and an empty name fail.
  if (k.empty() || (k[0] >= '0' && k[0] <= '9')) return false;
  for (char c : k)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
  return true;
}

std::string trim(const std::string& s) {
  // The carriage return is in the set so that files with CRLF line ends parse like any other.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> parse_dotenv(
    const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    // A last line without a newline moves pos to the end of the text, which ends the loop.
    pos = eol == std::string::npos ? text.size() : eol + 1;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("export ")) line = trim(line.substr(7));
    // The first equals sign splits the line, so A=b=c gives A the value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string key = trim(line.substr(0, eq));
    if (!valid_key(key)) return std::nullopt;
    std::string rest = trim(line.substr(eq + 1));
    std::string value;
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
      char q = rest[0];
      // A quoted value may run over several lines.
      std::string buf = rest.substr(1);
      // Declared outside the scan because it must still point at the closing quote when the rest
      // of the line is checked.
      size_t i = 0;
      bool closed = false;
      while (!closed) {
        for (; i < buf.size(); ++i) {
          char c = buf[i];
          if (c == q) {
            closed = true;
            break;
          }
          // Single quotes keep a backslash as it is. In double quotes an escaped character other
          // than n, t or r stands for itself, so \" does not close the value; a backslash that
          // ends the line is kept.
          if (q == '"' && c == '\\' && i + 1 < buf.size()) {
            char n = buf[++i];
            value += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
            continue;
          }
          value += c;
        }
        if (closed) break;
        if (pos >= text.size()) return std::nullopt;  // unterminated quote
        size_t next = text.find('\n', pos);
        // The line break belongs to the value. Continuation lines are taken untrimmed, so their
        // indentation survives.
        value += '\n';
        buf = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? text.size() : next + 1;
        i = 0;
      }
      std::string after = trim(buf.substr(i + 1));
      // Only a comment may follow the closing quote: "a" # note is accepted, "a"b rejects the
      // whole file.
      if (!after.empty() && after[0] != '#') return std::nullopt;
    } else {
      // In an unquoted value the hash needs a space before it: a#b stays whole, a #b gives "a".
      size_t hash = rest.find(" #");
      value = trim(hash == std::string::npos ? rest : rest.substr(0, hash));
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

std::optional<fs::path> find_dotenv(fs::path start) {
  std::error_code ec;
  for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
    fs::path candidate = dir / ".env";
    // With the error code passed in, a folder that cannot be examined counts as having no file and
    // the search goes on upwards.
    if (fs::is_regular_file(candidate, ec)) return candidate;
    // The root is its own parent, so the walk would never end without this. A relative start ends
    // at the empty path instead.
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

namespace {

constexpr std::array<std::string_view, 8> kProxyVariables = {
    "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
    "ALL_PROXY",   "all_proxy",   "NO_PROXY",   "no_proxy"};

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The file's text when it is the running user's own and nobody else may write
// it. The checks are made on the open descriptor, so what is read is what was
// checked even if the path is swapped meanwhile.
std::optional<std::string> read_own_file(const fs::path& file) {
  // Non-blocking, so a FIFO put in the file's place cannot hold up start-up.
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (in.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid()) {
    fmt::print(stderr, "Warning: ignoring {}: the file belongs to another user\n", file.string());
    return std::nullopt;
  }
  // Only write permission counts; a file that others may read is accepted.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fmt::print(stderr, "Warning: ignoring {}: group or others may write to the file\n",
               file.string());
    return std::nullopt;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    // An interrupted read is repeated; after any other error the text gathered so far is
    // discarded.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

bool dotenv_may_set(std::string_view name) {
  return std::find(kProxyVariables.begin(), kProxyVariables.end(), name) != kProxyVariables.end();
}

void load_dotenv() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (ec) return;
  auto file = find_dotenv(cwd);
  if (!file) return;
  auto text = read_own_file(*file);
  if (!text) return;
  auto vars = parse_dotenv(*text);
  if (!vars) return;
  std::vector<std::string> ignored;
  for (const auto& [k, v] : *vars) {
    // The final 0 keeps a variable that already exists, so when the file sets a name twice the
    // first value wins. A refused name is listed once, however often it occurs.
    if (dotenv_may_set(k))
      setenv(k.c_str(), v.c_str(), 0);
    else if (std::find(ignored.begin(), ignored.end(), k) == ignored.end())
      ignored.push_back(k);
  }
  if (!ignored.empty())
    fmt::print(stderr,
               "Warning: ignoring {} in {}: a .env file may set only HTTPS_PROXY, HTTP_PROXY, "
               "ALL_PROXY and NO_PROXY\n",
               fmt::join(ignored, ", "), file->string());
}

}  // namespace corvane

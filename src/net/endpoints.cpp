#include "net/endpoints.hpp"

#include <fmt/core.h>

#include <cstdlib>
#include <mutex>

#include "endpoints_defaults.hpp"
#include "net/http.hpp"

namespace corvane {
namespace {

Endpoints defaults() {
  namespace d = endpoints_defaults;
  return {d::anthropic,        d::openai,
          d::gemini,           d::duckduckgo,
          d::linkedin,         d::cloudflare,
          d::supabase,         d::supabase_anon_key,
          d::google_fonts_css, d::google_fonts_files};
}

Endpoints& current() {
  static Endpoints e = defaults();
  return e;
}

std::string trim_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool acceptable_override(const std::string& url) {
  // Judged on the parts libcurl itself will use, so what is checked is where the
  // requests go: "http://localhost:1@evil.example" is a request to evil.example.
  // Userinfo only ever serves to disguise the host. Paths are appended to the
  // address, so a query or fragment would swallow them.
  auto parts = net::parse_url(url);
  if (!parts || parts->userinfo || parts->query_or_fragment || parts->host.empty()) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && net::is_loopback_host(parts->host);
}

void init_endpoints() {
  Endpoints e = defaults();
  struct Var {
    const char* name;
    std::string Endpoints::*field;
    bool is_url;
  };
  const Var vars[] = {
      {"CORVANE_ANTHROPIC_URL", &Endpoints::anthropic, true},
      {"CORVANE_OPENAI_URL", &Endpoints::openai, true},
      {"CORVANE_GEMINI_URL", &Endpoints::gemini, true},
      {"CORVANE_DUCKDUCKGO_URL", &Endpoints::duckduckgo, true},
      {"CORVANE_LINKEDIN_URL", &Endpoints::linkedin, true},
      {"CORVANE_CLOUDFLARE_URL", &Endpoints::cloudflare, true},
      {"CORVANE_SUPABASE_URL", &Endpoints::supabase, true},
      {"CORVANE_SUPABASE_ANON_KEY", &Endpoints::supabase_anon_key, false},
  };
  for (const auto& v : vars) {
    const char* value = std::getenv(v.name);
    if (!value || !*value) continue;
    if (v.is_url && !acceptable_override(value)) {
      fmt::print(stderr,
                 "Warning: ignoring {}: only https:// or a loopback http:// address is accepted\n",
                 v.name);
      continue;
    }
    e.*(v.field) = v.is_url ? trim_slash(value) : std::string(value);
  }
  for (const auto& v : vars)
    if (v.is_url) e.*(v.field) = trim_slash(e.*(v.field));
  current() = e;
}

const Endpoints& endpoints() { return current(); }

void set_endpoints_for_test(const Endpoints& e) { current() = e; }

}  // namespace corvane

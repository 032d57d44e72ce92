// Outside service addresses: build-time defaults, optionally moved for tests by
// CORVANE_*_URL variables read once at process start (before any ".env"). The
// font origins only enter the page's content-security policy and are never moved.
#pragma once
#include <string>

namespace corvane {

struct Endpoints {
  std::string anthropic, openai, gemini, duckduckgo, linkedin, cloudflare, supabase,
      supabase_anon_key;
  std::string fonts_css, fonts_files;
};

// Reads the overrides from the environment. Only https:// or http:// on a loopback
// host are honoured; any other value is ignored with one warning line on stderr.
void init_endpoints();
// The addresses in force (the defaults until init_endpoints ran). No trailing slash.
const Endpoints& endpoints();
// For tests in the same process: replace the addresses in force.
void set_endpoints_for_test(const Endpoints& e);
// True for https://host... or http:// with host 127.x.x.x, localhost or [::1], as
// libcurl parses the address; never with userinfo, a query or a fragment.
bool acceptable_override(const std::string& url);

}  // namespace corvane

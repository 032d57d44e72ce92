// libFuzzer harness for the research scrapers. CORVANE_FUZZ_TARGET picks the parser:
// "ddg" (DuckDuckGo results page), "linkedin" (guest job cards) or "jobs" (job
// listing Markdown; the input's first line is the page address). Besides not
// crashing, each parser must keep its limits, and on valid UTF-8 input must give
// records that serialise to JSON, as the page receives them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "services/job_parser.hpp"
#include "services/linkedin.hpp"
#include "services/web_search.hpp"
#include "text/unicode.hpp"

namespace {

enum class Target { Ddg, LinkedIn, Jobs };

Target target() {
  static const Target t = [] {
    const char* name = std::getenv("CORVANE_FUZZ_TARGET");
    if (name && std::strcmp(name, "linkedin") == 0) return Target::LinkedIn;
    if (name && std::strcmp(name, "jobs") == 0) return Target::Jobs;
    return Target::Ddg;
  }();
  return t;
}

void require(bool ok) {
  if (!ok) __builtin_trap();
}

template <class Records>
void require_serialisable(const Records& records, bool valid_input) {
  if (!valid_input) return;
  try {
    (void)nlohmann::ordered_json(records).dump();
  } catch (const nlohmann::json::exception&) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = text::utf8_lossy(input) == input;

  switch (target()) {
    case Target::Ddg: {
      auto hits = web_search::parse_duckduckgo_html(input);
      require(hits.size() <= 5);
      for (const auto& h : hits) require(!h.url.empty());
      require_serialisable(hits, valid);
      break;
    }
    case Target::LinkedIn: {
      auto cards = linkedin::parse_linkedin_html(input, "fallback");
      for (const auto& c : cards) {
        require(c.title.size() >= 3);
        require(c.source == "linkedin" && !c.department);
      }
      require_serialisable(cards, valid);
      break;
    }
    case Target::Jobs: {
      std::size_t nl = input.find('\n');
      std::string_view page = input.substr(0, nl);
      std::string_view markdown =
          nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
      auto listings = job_parser::parse_job_listings(markdown, page, "Acme");
      for (std::size_t i = 0; i < listings.size(); ++i) {
        const auto& l = listings[i];
        require(l.source == "greenhouse" || l.source == "lever" || l.source == "workday" ||
                l.source == "linkedin" || l.source == "crawled");
        if (l.source == "crawled") {
          require(!l.url.empty() && l.title.size() > 3);
          require(i == 0 || listings[i - 1].url != l.url);
        }
      }
      require_serialisable(listings, valid);
      break;
    }
  }
  return 0;
}

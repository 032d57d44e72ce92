/*
 * Turns career-site addresses into job listings. Each address goes through listings_of_site, which
 * either searches LinkedIn or crawls the site and parses its pages, and the joined result passes
 * without_repeats before it is returned. The single-site command fails with its site, while the
 * multi-site command logs a failed site and goes on.
 */
#include "commands/crawl.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <expected>

#include "services/crawl.hpp"
#include "services/job_parser.hpp"
#include "services/linkedin.hpp"

namespace corvane {
namespace {

using Listings = std::vector<ParsedJobListing>;

constexpr int kPageLimit = 10;
constexpr int kLinkDepth = 1;

crawl::Credentials credentials_of(CommandContext& ctx) {
  const AppSettings settings = ctx.state.settings.get();
  return crawl::resolve_credentials(settings.cloudflareAccountId, settings.cloudflareApiToken);
}

// One career site: LinkedIn addresses are searched, anything else is crawled and
// every rendered page is read as a career page of that site and company.
std::expected<Listings, std::string> listings_of_site(const std::string& url,
                                                      const std::string& company,
                                                      const crawl::Credentials& credentials) {
  if (url.find(kLinkedInDomain) != std::string::npos)
    return linkedin::scrape_linkedin_jobs(url, company);
  auto pages = crawl::crawl_and_wait(kPageLimit, kLinkDepth, credentials.account_id,
                                     credentials.api_token, url);
  if (!pages) return std::unexpected(pages.error());
  Listings out;
  for (const CrawlPage& page : *pages) {
    // A page that came back without markdown has nothing to parse and is skipped; if that is so
    // for all of them, the result is an empty list, not an error.
    if (!page.markdown) continue;
    // The parser gets the address of the site as asked for, not that of the crawled page.
    Listings found = job_parser::parse_job_listings(*page.markdown, url, company);
    out.insert(out.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
  }
  return out;
}

// Linked pages of one crawl often list the same posting right after each other.
Listings without_repeats(Listings all) {
  Listings out;
  for (auto& listing : all) {
    // Compares only with the last listing kept: addresses A, A, B, A come out as A, B, A. Listings
    // without an address cannot be told apart this way, so all of them stay.
    if (!listing.url.empty() && !out.empty() && out.back().url == listing.url) continue;
    out.push_back(std::move(listing));
  }
  return out;
}

}  // namespace

std::vector<Command> crawl_commands() {
  using enum ArgType;
  return {
      {"crawl_career_page",
       {{"url", String}, {"company", String}},
       [](const Args& args, CommandContext& ctx) -> CommandResult {
         auto listings =
             listings_of_site(args.str("url"), args.str("company"), credentials_of(ctx));
         if (!listings) return std::unexpected(listings.error());
         return nlohmann::ordered_json(without_repeats(std::move(*listings)));
       }},
      {"crawl_multiple_pages",
       {{"pages", StringPairs}},
       [](const Args& args, CommandContext& ctx) -> CommandResult {
         // Resolved once before the loop, so every site of this call uses the same credentials
         // even if the settings change meanwhile.
         const crawl::Credentials credentials = credentials_of(ctx);
         Listings all;
         for (const auto& [url, company] : args.pairs("pages")) {
           auto listings = listings_of_site(url, company, credentials);
           if (!listings) {
             fmt::print(stderr, "Failed to crawl {}: {}\n", url, listings.error());
             // One bad site does not cost the others their listings; if every site fails, the
             // command still succeeds with an empty array.
             continue;
           }
           all.insert(all.end(), std::make_move_iterator(listings->begin()),
                      std::make_move_iterator(listings->end()));
         }
         // Runs over the joined list, so a repeat where one site's listings meet the next one's is
         // dropped too.
         return nlohmann::ordered_json(without_repeats(std::move(all)));
       }},
  };
}

}  // namespace corvane

/*
 * Web searches about a person or a company, and the LinkedIn job search. The two query builders
 * are pure functions that turn the typed fields into an ordered list of queries or an error text,
 * and run sends that list on. The LinkedIn command skips both and calls its service directly.
 */
#include "commands/search.hpp"

#include <fmt/core.h>

#include "services/linkedin.hpp"
#include "services/web_search.hpp"

namespace corvane {

std::expected<std::vector<std::string>, std::string> person_search_queries(
    const std::string& name, const std::string& company, const std::string& role) {
  // Inputs are taken as typed: only an empty text counts as not given.
  std::vector<std::string> queries;
  if (!name.empty() && !company.empty()) {
    // For name N and company C the queries are "N C" and "N LinkedIn"; a role R adds "N R C"
    // further down.
    queries = {fmt::format("{} {}", name, company), fmt::format("{} LinkedIn", name)};
  } else if (!name.empty()) {
    // Without a company the name is also searched bare, as the second query.
    queries = {fmt::format("{} LinkedIn", name), name};
  } else if (!company.empty()) {
    queries = {fmt::format("{} interview", company)};
  } else {
    // Reached when name and company are both empty, so a role alone is not enough to search.
    return std::unexpected("Please provide at least a name or company to search.");
  }
  // The role counts only when both other fields are given; with just one of them it is ignored.
  if (!name.empty() && !company.empty() && !role.empty())
    queries.push_back(fmt::format("{} {} {}", name, role, company));
  return queries;
}

std::expected<std::vector<std::string>, std::string> company_search_queries(
    const std::string& company, const std::string& role) {
  if (company.empty()) return std::unexpected("Please provide a company name to search.");
  std::vector<std::string> queries = {fmt::format("{} company culture values", company),
                                      fmt::format("{} interview process", company)};
  // Company C and role R give "C R interview questions" as a third query; without a role there are
  // two.
  if (!role.empty()) queries.push_back(fmt::format("{} {} interview questions", company, role));
  return queries;
}

namespace {

CommandResult run(const std::expected<std::vector<std::string>, std::string>& queries) {
  // A builder's error goes back to the page as it is, and no search is sent.
  if (!queries) return std::unexpected(queries.error());
  return nlohmann::ordered_json(web_search::run_queries(*queries));
}

}  // namespace

std::vector<Command> search_commands() {
  using enum ArgType;
  return {
      {"search_web",
       {{"name", String}, {"company", String}, {"role", String}},
       [](const Args& args, CommandContext&) -> CommandResult {
         return run(person_search_queries(args.str("name"), args.str("company"), args.str("role")));
       }},
      {"search_company",
       {{"company", String}, {"role", String}},
       [](const Args& args, CommandContext&) -> CommandResult {
         return run(company_search_queries(args.str("company"), args.str("role")));
       }},
      {"search_linkedin",
       {{"keywords", String}, {"location", String}},
       [](const Args& args, CommandContext&) -> CommandResult {
         auto listings =
             linkedin::search_linkedin_jobs(args.str("keywords"), args.str("location"), "");
         if (!listings) return std::unexpected(listings.error());
         return nlohmann::ordered_json(*listings);
       }},
  };
}

}  // namespace corvane

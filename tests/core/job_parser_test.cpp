/*
 * Pins down how Markdown text of a career page becomes a list of job listings. The helpers that
 * find a link in a line and clean the text behind it are tested first. Then come whole pages given
 * to parse_job_listings, which chooses its rules and the source label from the page address:
 * greenhouse, lever, workday, linkedin or crawled. Pages are mostly compared as complete lists, so
 * order, duplicates and surplus records all count. The plain-text pairing of a title line with a
 * location line, the JSON form of a listing and the Unicode text helpers follow.
 */
#include "services/job_parser.hpp"

#include <gtest/gtest.h>

#include "core/testkit.hpp"
#include "text/unicode.hpp"

namespace corvane {
namespace {

using job_parser::extract_location_after_link;
using job_parser::extract_markdown_link;
using job_parser::MarkdownLink;
using job_parser::parse_generic_patterns;
using job_parser::parse_job_listings;

// The values are matched to the fields by position, and most of them are strings. Reordering the
// fields of ParsedJobListing would therefore still compile and quietly mix them up.
ParsedJobListing L(std::string title, std::string company, std::string location, std::string url,
                   std::optional<std::string> department, std::string source) {
  return {std::move(title), std::move(company),    std::move(location),
          std::move(url),   std::move(department), std::move(source)};
}

TEST(MarkdownLink, FindsTheFirstWellFormedLinkOnly) {
  struct Case {
    const char* line;
    std::optional<MarkdownLink> expected;
  };
  // A link needs text, an address, a "]" directly followed by "(" and a closing ")". An empty
  // text, an empty address or a space between the brackets gives no result. Markdown inside the
  // text is left as it is, so the asterisks of "**Bold** title" stay.
  const Case cases[] = {
      {"[Backend Engineer](https://x.io/jobs/1) - Remote",
       MarkdownLink{"Backend Engineer", "https://x.io/jobs/1"}},
      {"* [A](u1) and [B](u2)", MarkdownLink{"A", "u1"}},
      {"[](https://x.io/jobs/1)", std::nullopt},
      {"[Title]()", std::nullopt},
      {"[Title] (https://x.io/jobs/1)", std::nullopt},
      {"[Title](https://x.io/jobs/1", std::nullopt},
      {"[Title]", std::nullopt},
      {"no link here", std::nullopt},
      // The first ']' closes the text, so a nested bracket ends the link early.
      {"[Engineer [Remote]](https://x.io/jobs/1)", std::nullopt},
      {"[**Bold** title](/jobs/2)", MarkdownLink{"**Bold** title", "/jobs/2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_markdown_link(c.line), c.expected) << c.line;
}

TEST(LocationAfterLink, TakesTheCleanedTailAfterTheLastParenthesis) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // Spaces, "|", "-" and "," before the location are stripped in any mixture, so " ,- | Paris "
  // becomes "Paris". Commas inside it stay. As the search is for the last ")", the line ending in
  // "London (Hybrid)" has nothing left behind it and gives an empty location.
  const Case cases[] = {
      {"[Job](https://x/jobs/1) | Remote", "Remote"},
      {"[Job](https://x/jobs/1) - Berlin, Germany", "Berlin, Germany"},
      {"[Job](https://x/jobs/1) ,- | Paris ", "Paris"},
      {"[Job](https://x/jobs/1)", ""},
      {"[Job](https://x/jobs/1) London (Hybrid)", ""},
      {"[Job](https://x/jobs/1) - ", ""},
      {"no parenthesis", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_location_after_link(c.line), c.expected) << c.line;

  // A long tail is not taken for a place: one hundred letters after the space give nothing, while
  // ninety-nine are returned whole.
  std::string long_tail = "[Job](https://x/jobs/1) " + std::string(100, 'a');
  EXPECT_EQ(extract_location_after_link(long_tail), "");
  std::string just_short = "[Job](https://x/jobs/1) " + std::string(99, 'a');
  EXPECT_EQ(extract_location_after_link(just_short), std::string(99, 'a'));
}

TEST(GreenhouseBoard, GroupsLinksUnderDepartmentHeadings) {
  // "Backend Engineer" takes its department from the "##" heading above it, and "###" works just
  // as well for "Sales". The "About us" link is not a job link and is left out, and a heading with
  // no text adds no record. The last line checks that leading spaces and the carriage return at
  // its end do not reach the title or location.
  const std::string md =
      "# Acme careers\n"
      "## Engineering\n"
      "[Backend Engineer](https://boards.greenhouse.io/acme/jobs/101) - Remote\n"
      "[About us](https://acme.example/about)\n"
      "##   \n"
      "### Sales\n"
      "  [Account Executive](https://boards.greenhouse.io/acme/jobs/102)   Berlin, Germany\r\n";
  auto got = parse_job_listings(md, "https://boards.greenhouse.io/acme", "Acme");
  std::vector<ParsedJobListing> expected = {
      L("Backend Engineer", "Acme", "Remote", "https://boards.greenhouse.io/acme/jobs/101",
        "Engineering", "greenhouse"),
      L("Account Executive", "Acme", "Berlin, Germany",
        "https://boards.greenhouse.io/acme/jobs/102", "Sales", "greenhouse"),
  };
  EXPECT_EQ(got, expected);
}

TEST(GreenhouseBoard, FallsBackToPlainTitleLinesWhenNoLinkQualifies) {
  // The address has "apply" where a job link has "jobs", so no link on the page qualifies and the
  // plain lines are read instead.
  const std::string md =
      "## Engineering\n"
      "[Backend Engineer](https://boards.greenhouse.io/acme/apply/101)\n"
      "Senior Platform Engineer\n"
      "Remote - US\n";
  auto got = parse_job_listings(md, "https://boards.greenhouse.io/acme", "Acme");
  // A listing found this way has no address, and it has no department either, although a heading
  // stands above it.
  std::vector<ParsedJobListing> expected = {
      L("Senior Platform Engineer", "Acme", "Remote - US", "", std::nullopt, "greenhouse")};
  EXPECT_EQ(got, expected);
}

// A board page written from the fields of a real Greenhouse posting: a title with
// parentheses and Korean text, and an address on the company's own site, which is
// not a Greenhouse job link.
TEST(GreenhouseBoard, RealPostingFields) {
  auto posting = nlohmann::json::parse(testing::read_file(
      testing::fixture_path("boards/jobradar__greenhouse_boards_api_job_daangn.json")));
  // These values come from the fixture, while the expected record below is written out literally,
  // so changing the fixture means changing the record too.
  const std::string title = posting["title"];
  const std::string department = posting["departments"][0]["name"];
  const std::string office = posting["location"]["name"];
  const std::string own_site = posting["absolute_url"];
  // The id is 7666768003, which does not fit into 32 bits, hence long long.
  const std::string board_link = "https://job-boards.greenhouse.io/daangn/jobs/" +
                                 std::to_string(posting["id"].get<long long>());

  std::string md = "## " + department + "\n[" + title + "](" + board_link + ") " + office + "\n";
  auto got = parse_job_listings(md, "https://job-boards.greenhouse.io/daangn", "Daangn");
  ASSERT_EQ(got.size(), 1u);
  // The parentheses in the title stand before the address and must not be mistaken for it; the
  // location is still read from behind the real link.
  EXPECT_EQ(got[0],
            L("Account Manager (인턴) - 로컬 잡스", "Daangn", "SEOUL",
              "https://job-boards.greenhouse.io/daangn/jobs/7666768003", "Business", "greenhouse"));

  // With the same title and heading but the company's own address there is no qualifying link, and
  // the lines do not form a title and location pair either, so the list is empty.
  std::string own_site_md = "## " + department + "\n[" + title + "](" + own_site + ")\n";
  EXPECT_TRUE(
      parse_job_listings(own_site_md, "https://job-boards.greenhouse.io/daangn", "Daangn").empty());
}

TEST(LeverAndWorkdayBoards, KeepTheirOwnLinks) {
  // The heading supplies the department as on Greenhouse, and the blog link is dropped because it
  // is not a Lever address.
  const std::string lever_md =
      "## Product\n"
      "[Product Designer](https://jobs.lever.co/acme/abc-123) Remote\n"
      "[Blog](https://acme.example/blog)\n";
  EXPECT_EQ(
      parse_job_listings(lever_md, "https://jobs.lever.co/acme", "Acme"),
      std::vector<ParsedJobListing>{L("Product Designer", "Acme", "Remote",
                                      "https://jobs.lever.co/acme/abc-123", "Product", "lever")});

  // Workday has no departments: a heading line is just a line without a link.
  const std::string workday_md =
      "## Finance\n"
      "[Analyst](https://acme.wd5.myworkdayjobs.com/en-US/careers/job/NYC/Analyst_R1) New York, "
      "NY\n"
      "[Careers](https://www.workday.com/en-us/company/careers.html)\n";
  auto got = parse_job_listings(workday_md, "https://acme.wd5.myworkdayjobs.com/careers", "Acme");
  std::vector<ParsedJobListing> expected = {
      L("Analyst", "Acme", "New York, NY",
        "https://acme.wd5.myworkdayjobs.com/en-US/careers/job/NYC/Analyst_R1", std::nullopt,
        "workday"),
      L("Careers", "Acme", "", "https://www.workday.com/en-us/company/careers.html", std::nullopt,
        "workday"),
  };
  EXPECT_EQ(got, expected);
}

TEST(LinkedInPage, ReadsCompanyAndLocationFromTheFollowingLines) {
  // The first two links have job addresses but titles that belong to site navigation, so they are
  // skipped. For "Data Engineer" the next two useful lines give company and location; the blank
  // line is passed over and "3 days ago" is not used. The later link to the same address is
  // dropped. "Curated" is followed directly by another link, so it gets the fallback company and
  // an empty location, and the link on example.com is refused for its host.
  const std::string md =
      "[Sign in](https://www.linkedin.com/jobs/view/1/)\n"
      "[Jobs](https://www.linkedin.com/jobs/view/2/)\n"
      "[Data Engineer](https://www.linkedin.com/jobs/view/data-engineer-at-acme-42)\n"
      "Acme Corp\n"
      "\n"
      "San Francisco, CA\n"
      "3 days ago\n"
      "[Data Engineer again](https://www.linkedin.com/jobs/view/data-engineer-at-acme-42)\n"
      "[ML Engineer](https://kr.linkedin.com/jobs/view/ml-engineer-7)\n"
      "- 12 applicants\n"
      "· Globex\n"
      "Hybrid\n"
      "[Curated](https://www.linkedin.com/jobs/collections/recommended/)\n"
      "[Elsewhere](https://example.com/jobs/view/9)\n";
  auto got = parse_job_listings(md, "https://www.linkedin.com/company/acme/jobs", "Fallback Co");
  std::vector<ParsedJobListing> expected = {
      L("Data Engineer", "Acme Corp", "San Francisco, CA",
        "https://www.linkedin.com/jobs/view/data-engineer-at-acme-42", std::nullopt, "linkedin"),
      // The applicant count is neither company nor place; the company loses its
      // middle dot.
      L("ML Engineer", "Globex", "Hybrid", "https://kr.linkedin.com/jobs/view/ml-engineer-7",
        std::nullopt, "linkedin"),
      L("Curated", "Fallback Co", "", "https://www.linkedin.com/jobs/collections/recommended/",
        std::nullopt, "linkedin"),
  };
  EXPECT_EQ(got, expected);
}

TEST(LinkedInPage, BareAddressesNameTheJob) {
  // No line here holds a Markdown link, so the addresses are picked out of the running text. A
  // space, a quotation mark, ")" or "]" ends an address. The first address appears twice and is
  // reported once, notlinkedin.com is refused, and the last one is found although it sits inside
  // the query of another address.
  const std::string md =
      "Open roles: https://www.linkedin.com/jobs/view/senior-data-engineer-at-acme-1234567890 "
      "and more\n"
      "(https://kr.linkedin.com/jobs/view/%EC%97%94%EC%A7%80%EB%8B%88%EC%96%B4-99/)\n"
      "\"https://www.linkedin.com/jobs/view/senior-data-engineer-at-acme-1234567890\"\n"
      "https://www.linkedin.com/jobs/view/4242424242\n"
      "https://www.linkedin.com/jobs/view/-4242424242/\n"
      "https://www.linkedin.com/jobs/view/élan-designer-v2]\n"
      "https://notlinkedin.com/jobs/view/fake-1\n"
      "https://evil.example/?https://www.linkedin.com/jobs/view/real-one-5\n";
  auto got = parse_job_listings(md, "https://linkedin.com/jobs", "Acme");
  std::vector<std::pair<std::string, std::string>> title_url;
  // An address tells nothing about employer or place, so the company is the name given by the
  // caller and the location stays empty.
  for (const auto& l : got) {
    EXPECT_EQ(l.company, "Acme");
    EXPECT_EQ(l.location, "");
    EXPECT_EQ(l.source, "linkedin");
    EXPECT_FALSE(l.department);
    title_url.emplace_back(l.title, l.url);
  }
  // The title is built from the last part of the path: a trailing number is cut off, dashes become
  // spaces and words get a capital, also beyond ASCII as in "Élan". "v2" is not a pure number and
  // stays. If the part is nothing but a number, the number is the title; if nothing remains, as
  // for "-4242424242", it is "Job Listing". Percent escapes are not decoded.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Senior Data Engineer At Acme",
       "https://www.linkedin.com/jobs/view/senior-data-engineer-at-acme-1234567890"},
      {"%EC%97%94%EC%A7%80%EB%8B%88%EC%96%B4",
       "https://kr.linkedin.com/jobs/view/%EC%97%94%EC%A7%80%EB%8B%88%EC%96%B4-99/"},
      {"4242424242", "https://www.linkedin.com/jobs/view/4242424242"},
      {"Job Listing", "https://www.linkedin.com/jobs/view/-4242424242/"},
      {"Élan Designer V2", "https://www.linkedin.com/jobs/view/élan-designer-v2"},
      {"Real One", "https://www.linkedin.com/jobs/view/real-one-5"},
  };
  EXPECT_EQ(title_url, expected);
}

TEST(LinkedInJobAddress, AcceptsLinkedInHostsOnly) {
  using job_parser::find_linkedin_job_address;
  // The result is the byte offset at which the address starts, here 2 because of the "x " in
  // front.
  EXPECT_EQ(find_linkedin_job_address("x https://linkedin.com/jobs/view/1"), 2u);
  EXPECT_EQ(find_linkedin_job_address("https://kr.linkedin.com/jobs/view/1"), 0u);
  EXPECT_EQ(find_linkedin_job_address("https://fakelinkedin.com/jobs/view/1"), std::nullopt);
  // linkedin.com must be the end of the host name. Subdomains in front of it are fine, but neither
  // a longer name such as fakelinkedin.com nor a further domain behind it is. The checks below
  // also require the /jobs/view/ path and https.
  EXPECT_EQ(find_linkedin_job_address("https://www.linkedin.com.evil.io/jobs/view/1"),
            std::nullopt);
  EXPECT_EQ(find_linkedin_job_address("https://www.linkedin.com/jobs/search/"), std::nullopt);
  EXPECT_EQ(find_linkedin_job_address("http://www.linkedin.com/jobs/view/1"), std::nullopt);
}

TEST(GenericCareerPage, KeepsJobLinksAndResolvesRootRelativeAddresses) {
  const std::string md =
      "[Careers home](/careers/)\n"
      "[Job](/jobs/1)\n"
      "[Jobs](/jobs/2) | Remote\n"
      "[Jobs](/jobs/2) | Remote\n"
      "[Team page](/team/)\n"
      "[Staff Engineer](https://other.example/Positions/77) Austin, TX\n"
      "[Jobs](/jobs/2)\n";
  auto got = parse_job_listings(md, "https://acme.example/about", "Acme");
  std::vector<ParsedJobListing> expected = {
      L("Careers home", "Acme", "", "https://acme.example/careers/", std::nullopt, "crawled"),
      L("Jobs", "Acme", "Remote", "https://acme.example/jobs/2", std::nullopt, "crawled"),
      L("Staff Engineer", "Acme", "Austin, TX", "https://other.example/Positions/77", std::nullopt,
        "crawled"),
      // Only neighbours are merged.
      L("Jobs", "Acme", "", "https://acme.example/jobs/2", std::nullopt, "crawled"),
  };
  EXPECT_EQ(got, expected);

  // Without a host the origin is the whole page address; without "://" the link stays.
  EXPECT_EQ(parse_job_listings("[Open role](/jobs/9)", "https://acme.example", "A")[0].url,
            "https://acme.example/jobs/9");
  EXPECT_EQ(parse_job_listings("[Open role](/jobs/9)", "acme.example/about", "A")[0].url,
            "/jobs/9");
  // The generic strategy has no plain-line fallback.
  EXPECT_TRUE(parse_job_listings("Senior Platform Engineer\nRemote\n", "https://acme.example", "A")
                  .empty());
}

TEST(GenericPatterns, TitleLineFollowedByLocationLine) {
  struct Case {
    const char* markdown;
    std::vector<std::pair<std::string, std::string>> expected;  // title, location
  };
  // A title must start with a capital, must not be too short and must not contain an address. The
  // line after it decides whether the pair counts: "Remote" or "Berlin, Germany" does, "Our
  // Mission" does not. Words for the way of working are recognised in any case, as "ONSITE" shows.
  // A title on the last line has no partner and gives nothing.
  const Case cases[] = {
      {"Senior Platform Engineer\nRemote", {{"Senior Platform Engineer", "Remote"}}},
      {"Senior Platform Engineer\nOur Mission", {}},
      {"Senior Platform Engineer\n  Berlin, Germany  ",
       {{"Senior Platform Engineer", "Berlin, Germany"}}},
      {"Senior Platform Engineer\nONSITE in the office",
       {{"Senior Platform Engineer", "ONSITE in the office"}}},
      {"senior platform engineer\nRemote", {}},
      {"Short one\nRemote", {}},
      {"See https://x.example\nRemote", {}},
      {"Senior Platform Engineer", {}},
      // A capitalised next line longer than 50 bytes is prose, not a place.
      {"Senior Platform Engineer\nRemote work is possible for every one of our teams always", {}},
      {"Senior Platform Engineer\nremote work is possible for every one of our teams always",
       {{"Senior Platform Engineer", "remote work is possible for every one of our teams always"}}},
      // A location line can itself qualify as a title.
      {"Ingénieur Logiciel\nÉcole Centrale, Lyon\nHybrid",
       {{"Ingénieur Logiciel", "École Centrale, Lyon"}, {"École Centrale, Lyon", "Hybrid"}}},
  };
  for (const auto& c : cases) {
    auto got = parse_generic_patterns(c.markdown, "Acme", "lever");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& l : got) {
      EXPECT_EQ(l.company, "Acme");
      // The pairs come from plain text, so there is never an address, while company and source are
      // handed through from the arguments.
      EXPECT_EQ(l.url, "");
      EXPECT_EQ(l.source, "lever");
      pairs.emplace_back(l.title, l.location);
    }
    EXPECT_EQ(pairs, c.expected) << c.markdown;
  }
  // The string is 1 + 100 = 101 bytes long, one more than a title may have; cut to 100 bytes it is
  // accepted.
  std::string hundred_one = "A" + std::string(100, 'b');
  EXPECT_TRUE(parse_generic_patterns(hundred_one + "\nRemote", "A", "crawled").empty());
  EXPECT_EQ(parse_generic_patterns(hundred_one.substr(0, 100) + "\nRemote", "A", "crawled").size(),
            1u);
}

TEST(ParsedJobListingJson, KeepsTheRecordOrderAndNullDepartment) {
  // The ordered type keeps the keys in the order in which they were added, whereas plain
  // nlohmann::json would sort them by name. A missing department is written as null and not left
  // out.
  nlohmann::ordered_json j = L("T", "C", "", "u", std::nullopt, "crawled");
  EXPECT_EQ(
      j.dump(),
      R"({"title":"T","company":"C","location":"","url":"u","department":null,"source":"crawled"})");
  nlohmann::ordered_json d = L("T", "C", "L", "u", "Eng", "greenhouse");
  EXPECT_EQ(d["department"], "Eng");
}

TEST(TextHelpers, UnicodeWhiteSpaceAndLossyDecoding) {
  // The no-break space (U+00A0), the ideographic space (U+3000) and the em space (U+2003) count as
  // white space, not just the ASCII characters.
  EXPECT_EQ(text::trim("\u00A0\u3000 Hello world\t\u2003\r"), "Hello world");
  EXPECT_EQ(text::trim(" \u00A0 "), "");
  EXPECT_EQ(text::split_white_space("  a\u00A0 b\n\nc "),
            (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(text::utf8_lossy("ok\xC3\xA9"), "ok\u00E9");
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \xFF escape.
  EXPECT_EQ(text::utf8_lossy("a\xFF"
                             "b"),
            "a\uFFFD"
            "b");
  // A truncated sequence is one replacement; in an encoded surrogate no prefix is
  // valid, so every byte is replaced on its own.
  EXPECT_EQ(text::utf8_lossy("\xE2\x82"
                             "x"),
            "\uFFFD"
            "x");
  EXPECT_EQ(text::utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(text::to_lower("SIGN In"), "sign in");
  // Lower-casing has to work on characters, not bytes, for the two-byte "É" to change.
  EXPECT_EQ(text::to_lower("ÉCOLE"), "école");
}

}  // namespace
}  // namespace corvane

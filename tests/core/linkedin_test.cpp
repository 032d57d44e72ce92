/*
 * Tests the reading of LinkedIn's guest job search, from single HTML fragments up to the complete
 * paged search. The parsing and address tests work on strings alone. The LinkedInSearch tests
 * point the linkedin endpoint at a fake server and replace the sleep function by a recorder, so
 * paging, waits and the retry run without delay. Both replacements are made through global
 * functions and must be undone after each test. A search raises start by ten per page until a page
 * is empty, a limit is reached or a request fails.
 */
#include "services/linkedin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"

namespace corvane {
namespace {

using ::testing::StartsWith;
using namespace linkedin;

// Fills in the two fields that are the same for the expected records of this file: no department,
// and linkedin as the source.
ParsedJobListing J(std::string title, std::string company, std::string location, std::string url) {
  return {std::move(title), std::move(company), std::move(location),
          std::move(url),   std::nullopt,       "linkedin"};
}

TEST(LinkedInPage, GuestSearchResponse) {
  auto html = testing::read_file(
      testing::fixture_path("linkedin/jobradar__linkedin_seeMoreJobPostings.html"));
  // The expected addresses end right after the job number, without a query, and keep their percent
  // escapes undecoded.
  const std::string view = "https://kr.linkedin.com/jobs/view/";
  std::vector<ParsedJobListing> expected = {
      J("Applied AI Engineer", "ActAI", "Seoul, South Korea",
        view + "applied-ai-engineer-at-actai-4461353862"),
      J("AI Engineer", "DALPHA", "Seoul, South Korea", view + "ai-engineer-at-dalpha-4454787337"),
      J("[SW] Generative AI Engineer", "DEEPX", "Seongnam, Gyeonggi, South Korea",
        view + "sw-generative-ai-engineer-at-deepx-4437997421"),
      J("Machine Learning Engineer", "delight.ai", "Seoul, Seoul, South Korea",
        view + "machine-learning-engineer-at-delight-ai-4450495518"),
      J("Applied AI / ML Engineer ($150K–$300K + Equity) at a frontier open-source AI lab",
        "Harper", "Seoul, South Korea",
        view + "applied-ai-ml-engineer-%24150k%E2%80%93%24300k-%2B-equity-at-a-frontier-open-"
               "source-ai-lab-at-harper-4435039660"),
      J("Deep Learning Applications Engineer", "NVIDIA", "Seoul Incheon Metropolitan Area",
        view + "deep-learning-applications-engineer-at-nvidia-4433412610"),
      J("[Tech] AI Engineer - Physical AI Engineer", "Hyundai AutoEver",
        "Seoul, Seoul, South Korea",
        view + "tech-ai-engineer-physical-ai-engineer-at-hyundai-autoever-4444257725"),
      J("LLM Application Engineer", "ActAI", "Seoul, South Korea",
        view + "llm-application-engineer-at-actai-4460454869"),
      J("Applied AI Engineer", "OpenAI", "Seoul, Seoul, South Korea",
        view + "applied-ai-engineer-at-openai-4418857631"),
      J("Artificial Intelligence Engineer", "Beyond Honeycomb", "Seoul, South Korea",
        view + "artificial-intelligence-engineer-at-beyond-honeycomb-4453503447"),
  };
  // The second argument is the fallback company. It does not show up in the expected list, because
  // each of these cards names its own employer.
  EXPECT_EQ(parse_linkedin_html(html, "ai engineer"), expected);
}

TEST(LinkedInPage, CardRules) {
  // Uses a different class name for the link. The query is cut from the address, the entity and
  // the <b> tags are removed from the title, and the location is trimmed.
  const std::string older_layout =
      "<li><div class=\"base-card\">"
      "<a class=\"base-search-card__full-link\" "
      "href=\"https://www.linkedin.com/jobs/view/old-1?refId=a&amp;b\">x</a>"
      "<h3 class=\"base-search-card__title\">Data &amp; ML <b>Lead</b></h3>"
      "<h4 class=\"base-search-card__subtitle\">Acme</h4>"
      "<span class=\"job-search-card__location\"> Berlin </span></div></li>";
  // The title stands in a link that has another attribute after its class and no href, so the
  // address is taken from the text of the card. With no subtitle, the company is the fallback
  // "data engineer".
  const std::string no_subtitle_title_in_link =
      "<div class=\"base-card\"><a class=\"base-search-card__title\" "
      "data-x>Analyst</a> https://www.linkedin.com/jobs/view/analyst-2 </div>";
  // A title of two letters is too short, so the whole card is dropped.
  const std::string short_title =
      "<div class=\"base-card\"><h3 class=\"base-search-card__title\"> QA </h3></div>";
  // The address runs to the very end of the input with nothing to close it, so it may be
  // incomplete and is not used. The card itself is kept with an empty address. It is placed last
  // in the page for this reason.
  const std::string no_address =
      "<div class=\"base-card\"><h3 class=\"base-search-card__title\">Engineer</h3>"
      "https://www.linkedin.com/jobs/view/cut-off";
  auto got = parse_linkedin_html(
      "<!DOCTYPE html>" + older_layout + no_subtitle_title_in_link + short_title + no_address,
      "data engineer");
  std::vector<ParsedJobListing> expected = {
      J("Data & ML Lead", "Acme", "Berlin", "https://www.linkedin.com/jobs/view/old-1"),
      J("Analyst", "data engineer", "", "https://www.linkedin.com/jobs/view/analyst-2"),
      J("Engineer", "data engineer", "", ""),
  };
  EXPECT_EQ(got, expected);
  // A page without cards is an empty list and not an error; the paged search relies on this to
  // find its end.
  EXPECT_TRUE(parse_linkedin_html("<html>no cards</html>", "x").empty());
}

TEST(LinkedInText, MarkersLinksAndCleaning) {
  // The text starts after the ">" that follows the marker and ends at the closing tag. It is
  // returned raw, white space included, because cleaning is a separate step.
  EXPECT_EQ(linkedin::element_text("<h3 class=\"t\">\n  Title </h3>", "t\"", "</h3>"),
            "\n  Title ");
  // Nothing is returned when the opening tag is never finished, nor below when the closing tag is
  // missing.
  EXPECT_EQ(linkedin::element_text("<h3 class=\"t\"", "t\"", "</h3>"), std::nullopt);
  EXPECT_EQ(linkedin::element_text("<h3 class=\"t\">Title", "t\"", "</h3>"), std::nullopt);

  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string_view> expected;
  };
  // The address may stand before or after the marker, but inside the same tag. It is cut at "?",
  // so an address that is only a query gives an empty string, whereas a truly empty or unclosed
  // one gives no value. The search looks only a limited way ahead: behind 180 spaces the address
  // is still found, behind 200 it is not.
  const Case cases[] = {
      {"href after the marker", "<a class=\"m\" href=\"https://x/jobs/view/1?a=b\">",
       "https://x/jobs/view/1"},
      {"href before the marker", "<a href=\"https://x/2\" class=\"m\">", "https://x/2"},
      {"no marker", "<a href=\"https://x/2\">", std::nullopt},
      {"no tag before the marker", "m href=\"https://x/2\"", std::nullopt},
      {"empty address", "<a class=\"m\" href=\"\">", std::nullopt},
      {"only a query", "<a class=\"m\" href=\"?q=1\">", ""},
      {"unclosed address", "<a class=\"m\" href=\"https://x", std::nullopt},
      {"address beyond the window",
       "<a class=\"m\" " + std::string(200, ' ') + "href=\"https://x\">", std::nullopt},
      {"address ending inside the window",
       "<a class=\"m\" " + std::string(180, ' ') + "href=\"u\">", "u"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_href(c.text, "m"), c.expected) << c.name;

  // Tags have to be removed before entities are decoded. In the other order "&lt;3&gt;" would turn
  // into "<3>" and then be removed as a tag. Runs of white space, including the decoded no-break
  // space, end up as one space.
  EXPECT_EQ(clean_html_text("<p>\n  Data\t<b>&amp;</b>\n\n <i>Analytics</i> &lt;3&gt; "
                            "&quot;A&#39;s&quot;&nbsp;team</p>"),
            "Data & Analytics <3> \"A's\" team");
  // The same entities as the search results: &#x27;, &apos; and &#x2F; too.
  EXPECT_EQ(clean_html_text("O&#x27;Neil &amp; O&apos;Hara a&#x2F;b"), "O'Neil & O'Hara a/b");
  EXPECT_EQ(clean_html_text("  \n "), "");
}

TEST(LinkedInAddresses, SearchUrlsAndParameters) {
  // The search address is built on the configured endpoint, so it is set to the public one for the
  // exact comparisons and put back further down. EXPECT_EQ does not leave the test, so the restore
  // is reached even after a failed check; an ASSERT in between could skip it.
  Endpoints saved = endpoints();
  Endpoints e = saved;
  e.linkedin = "https://www.linkedin.com";
  set_endpoints_for_test(e);
  const std::string base =
      "https://www.linkedin.com/jobs-guest/jobs/api/seeMoreJobPostings/search?";
  EXPECT_EQ(build_search_url("data engineer", "", "", 20),
            base + "start=20&keywords=data%20engineer");
  // Empty values are left out altogether, while start is written even when it is zero.
  EXPECT_EQ(build_search_url("", "", "", 0), base + "start=0");
  // Values are encoded byte by byte, so "ã" gives the two escapes %C3%A3, and a space becomes %20
  // and not "+".
  EXPECT_EQ(
      build_search_url("C++ & Rust", "São Paulo", "106057199", 10),
      base + "start=10&keywords=C%2B%2B%20%26%20Rust&location=S%C3%A3o%20Paulo&geoId=106057199");
  // A pasted id cannot add parameters.
  EXPECT_EQ(build_search_url("", "", "1&f_TPR=r86400", 0),
            base + "start=0&geoId=1%26f_TPR%3Dr86400");
  set_endpoints_for_test(saved);

  EXPECT_EQ(urlencoding_encode("a b+c/é~"), "a%20b%2Bc%2F%C3%A9~");

  const std::string search =
      "https://www.linkedin.com/jobs/search/?keywords=data%20engineer&location=Berlin&geoId=123";
  EXPECT_EQ(extract_query_param(search, "keywords"), "data engineer");
  // Names are compared as a whole, so "geo" does not match the geoId parameter.
  EXPECT_EQ(extract_query_param(search, "geo"), std::nullopt);
  EXPECT_EQ(extract_query_param("https://x/jobs?flag&keywords=R%26D+lab%3D1%2C", "keywords"),
            "R&D lab=1,");
  // Every escape is decoded once, so the search address encodes the value once again.
  EXPECT_EQ(
      extract_query_param("https://x/jobs?location=S%C3%A3o%20Paulo&keywords=C%2B%2B", "location"),
      "São Paulo");
  // A literal "+" means a space, but %2B is a real plus sign. Replacing "+" after decoding the
  // escapes would turn "C++" into a "C" followed by two spaces.
  EXPECT_EQ(extract_query_param("https://x/jobs?keywords=C%2B%2B", "keywords"), "C++");
  // A parameter without "=" is present with an empty value, which is kept apart from a parameter
  // that is missing, as in the next check.
  EXPECT_EQ(extract_query_param("https://x/jobs?flag&a=1", "flag"), "");
  EXPECT_EQ(extract_query_param("https://x/jobs", "flag"), std::nullopt);

  struct Case {
    const char* url;
    SearchParams expected;
  };
  // A company address wins over the query: its name becomes the keywords, with dashes turned into
  // spaces and its case kept, although "company" itself is matched in any case. If the name is
  // empty, as in "/company//jobs", the query is used. An address that offers neither falls back to
  // the company name given as the second argument.
  const Case cases[] = {
      {"https://www.linkedin.com/company/acme-corp/jobs", {"acme corp", "", ""}},
      {"https://WWW.LINKEDIN.COM/Company/Acme-Corp", {"Acme Corp", "", ""}},
      {"https://www.linkedin.com/company/acme-corp?trk=public_jobs", {"acme corp", "", ""}},
      {search.c_str(), {"data engineer", "Berlin", "123"}},
      {"https://www.linkedin.com/jobs?keywords=sre", {"sre", "", ""}},
      {"https://www.linkedin.com/company//jobs/search?keywords=sre", {"sre", "", ""}},
      {"https://www.linkedin.com/jobs/view/data-engineer-at-acme-42", {"Acme GmbH", "", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extract_search_params(c.url, "Acme GmbH"), c.expected) << c.url;
}

// Builds one result card with the details the parser must cope with: a line break inside the class
// attribute, a query behind the address and the title given twice. An empty url leaves only the
// query in href, which is read as an empty address. An empty company leaves out the subtitle
// element.
std::string card(const std::string& title, const std::string& url,
                 const std::string& company = "Acme") {
  return "<li><div class=\"base-card relative\n base-card--link job-search-card\">"
         "<a class=\"base-card__full-link\" href=\"" +
         url +
         "?position=1&amp;pageNum=0\">"
         "<span class=\"sr-only\">" +
         title +
         "</span></a>"
         "<h3 class=\"base-search-card__title\">" +
         title + "</h3>" +
         (company.empty()
              ? ""
              : "<h4 class=\"base-search-card__subtitle\"><a>" + company + "</a></h4>") +
         "<!----><span class=\"job-search-card__location\">Berlin, Germany</span></div></li>";
}

// Ten cards per page, numbered from `first`.
std::string page_of(int first, int count = 10) {
  std::string html = "<!DOCTYPE html>";
  // The number goes into the address as well as the title, so cards from different pages are not
  // taken for duplicates.
  for (int i = first; i < first + count; ++i)
    html += card("Job " + std::to_string(i),
                 "https://de.linkedin.com/jobs/view/job-" + std::to_string(i));
  return html;
}

class LinkedInSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come before point_at, which starts from saved_ and changes only the linkedin
    // address.
    saved_ = endpoints();
    point_at(fake_.url());
    // Waits are noted down instead of slept, so their number and exact length can be checked.
    set_sleep_for_test([this](std::chrono::milliseconds d) { waits_.push_back(d); });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture and must be gone before the fixture is destroyed.
    set_sleep_for_test(nullptr);
    set_endpoints_for_test(saved_);
  }
  void point_at(const std::string& url) {
    Endpoints e = saved_;
    e.linkedin = url;
    set_endpoints_for_test(e);
  }
  // Static, like start_of, so that handlers which capture nothing can call it.
  static testing::Script answer(int status, const std::string& body) {
    testing::Script s;
    s.status = status;
    s.content_type = "text/html";
    s.chunks = {body};
    return s;
  }
  // Expects a target that contains "start=", which is six characters long; std::stoi then stops by
  // itself at the following "&".
  static int start_of(const testing::RecordedRequest& req) {
    auto at = req.target.find("start=");
    return std::stoi(req.target.substr(at + 6));
  }
  // Answers by page: `status_at(start)` gives the status (200 for a page of cards).
  void pages(std::function<int(int start)> status_at, int last_start) {
    // Captures by value, because the handler is called after pages() has returned and its
    // parameters are gone.
    fake_.respond_with([=](const testing::RecordedRequest& req) {
      int start = start_of(req);
      int status = status_at(start);
      if (status != 200) return answer(status, "<html>error</html>");
      // Pages after last_start answer 200 without any card, which is how the end of the results
      // looks to the search.
      return answer(200, start > last_start ? "<!DOCTYPE html>" : page_of(start));
    });
  }
  std::vector<std::string> titles(const Listings& listings) {
    std::vector<std::string> out;
    for (const auto& l : listings) out.push_back(l.title);
    return out;
  }

  Endpoints saved_;
  testing::FakeProvider fake_;
  std::vector<std::chrono::milliseconds> waits_;
};

TEST_F(LinkedInSearch, PagesUntilAnEmptyPage) {
  // Full pages are served for start 0, 10 and 20, which makes 30 listings. Only the fourth
  // request, for start 30, shows that there are no more.
  pages([](int) { return 200; }, 20);
  auto got = search_linkedin_jobs("data engineer", "Berlin", "");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 30u);
  EXPECT_EQ(got->front(),
            J("Job 0", "Acme", "Berlin, Germany", "https://de.linkedin.com/jobs/view/job-0"));
  EXPECT_EQ(got->back().title, "Job 29");

  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string path = "/jobs-guest/jobs/api/seeMoreJobPostings/search?start=";
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(requests[i].target,
              path + std::to_string(i * 10) + "&keywords=data%20engineer&location=Berlin");
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  // The first request carries this full set of headers; the retry test further down checks which
  // of them are left out the second time.
  EXPECT_EQ(r.header("user-agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/131.0.0.0 Safari/537.36");
  EXPECT_EQ(r.header("accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(r.header("accept-language"), "en-US,en;q=0.5");
  EXPECT_EQ(r.header("sec-fetch-dest"), "document");
  EXPECT_EQ(r.header("sec-fetch-mode"), "navigate");
  EXPECT_EQ(r.header("sec-fetch-site"), "none");
  // Four requests have three waits of 500 ms between them: none before the first request and none
  // after the empty page.
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
}

TEST_F(LinkedInSearch, StopsAfterTwentyFiveRequests) {
  // The pages never run out here, so only the limit on requests can end the search: 25 pages of 10
  // make 250 listings, and the last start is 24 * 10 = 240.
  pages([](int) { return 200; }, 1'000'000);
  auto got = search_linkedin_jobs("sre", "", "");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->size(), 250u);
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 25u);
  EXPECT_EQ(start_of(requests.back()), 240);
}

TEST_F(LinkedInSearch, RateLimitOnTheFirstPageRetriesOnceWithTheBrowserNameOnly) {
  int calls = 0;
  fake_.respond_with([&](const testing::RecordedRequest&) {
    // The numbers start at 100 so that the titles prove that the listings come from the second
    // answer.
    return ++calls == 1 ? answer(429, "slow down") : answer(200, page_of(100, 3));
  });
  auto got = search_linkedin_jobs("sre", "", "");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(titles(*got), (std::vector<std::string>{"Job 100", "Job 101", "Job 102"}));
  auto requests = fake_.requests();
  // The first request and its retry are all there is. After a successful retry the search ends
  // with that page and does not ask for start 10.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, requests[0].target);
  EXPECT_EQ(requests[1].header("user-agent"), requests[0].header("user-agent"));
  for (const char* name : {"accept-language", "sec-fetch-dest", "sec-fetch-mode", "sec-fetch-site"})
    EXPECT_FALSE(requests[1].has_header(name)) << name;
  EXPECT_NE(requests[1].header("accept"), requests[0].header("accept"));
  // The only wait is the three seconds before the retry.
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
}

TEST_F(LinkedInSearch, FailureStatuses) {
  struct Case {
    const char* name;
    std::function<int(int)> status_at;
    std::variant<std::vector<std::string>, std::string> expected;  // titles or error
    size_t requests;
  };
  auto first_titles = [](int n) {
    std::vector<std::string> t;
    for (int i = 0; i < n; ++i) t.push_back("Job " + std::to_string(i));
    return t;
  };
  // A failure on the first page is an error, but once listings have been collected the search
  // returns those: a 500 at start 20 leaves the 20 titles of two pages. The 429 is retried only
  // while there are no listings yet, so a 429 at start 10 ends after two requests with 10 titles,
  // whereas in the last case both requests go to the first page.
  const Case cases[] = {
      {"500 on the first page", [](int) { return 500; },
       "LinkedIn API error (500 Internal Server Error)", 1},
      {"500 on the third page", [](int s) { return s == 20 ? 500 : 200; }, first_titles(20), 3},
      {"429 after listings", [](int s) { return s == 10 ? 429 : 200; }, first_titles(10), 2},
      {"429 and a refused retry", [](int) { return 429; },
       "LinkedIn rate limited (429 Too Many Requests)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case lets the count of requests start at zero.
    testing::FakeProvider fake;
    point_at(fake.url());
    fake.respond_with([&](const testing::RecordedRequest& req) {
      int status = c.status_at(start_of(req));
      return status == 200 ? answer(200, page_of(start_of(req)))
                           : answer(status, "<html>no</html>");
    });
    auto got = search_linkedin_jobs("sre", "", "");
    // The alternative held by expected decides whether the case must fail with that message or
    // succeed with those titles.
    if (std::holds_alternative<std::string>(c.expected)) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), std::get<std::string>(c.expected));
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(titles(*got), std::get<std::vector<std::string>>(c.expected));
    }
    EXPECT_EQ(fake.requests().size(), c.requests);
  }

  // A retry answered with another failure status names that status.
  testing::FakeProvider fake;
  point_at(fake.url());
  int calls = 0;
  fake.respond_with(
      [&](const testing::RecordedRequest&) { return answer(++calls == 1 ? 429 : 503, "busy"); });
  EXPECT_EQ(search_linkedin_jobs("sre", "", "").error(),
            "LinkedIn rate limited (503 Service Unavailable)");
}

TEST_F(LinkedInSearch, TransportFailuresDiscardEarlierPages) {
  fake_.respond_with([](const testing::RecordedRequest& req) {
    testing::Script s = answer(200, page_of(start_of(req)));
    // The first page is complete, and the second breaks off in the middle of its body.
    if (start_of(req) == 10) {
      s.chunks = {"<!DOCTYPE html><li>"};
      s.ending = testing::Script::Ending::Drop;
    }
    return s;
  });
  auto broken = search_linkedin_jobs("sre", "", "");
  // Unlike a failure status on a later page, a broken transfer turns the whole search into an
  // error, and the ten listings already read are not returned.
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error(), StartsWith("Failed to read response: "));

  point_at("http://127.0.0.1:1");
  auto refused = search_linkedin_jobs("sre", "", "");
  ASSERT_FALSE(refused);
  // The prefix tells the two failures apart: this one could not connect at all, while the one
  // above failed when the answer had already begun.
  EXPECT_THAT(refused.error(), StartsWith("LinkedIn request failed: "));
}

TEST_F(LinkedInSearch, DuplicateAddressesAcrossPagesAreDropped) {
  fake_.respond_with([](const testing::RecordedRequest& req) {
    int start = start_of(req);
    // Both cards called "No link" have an empty address. They must not count as duplicates of each
    // other, so the second one survives on the next page.
    if (start == 0)
      return answer(200, card("Job A", "https://www.linkedin.com/jobs/view/a-1") +
                             card("No link one", "") +
                             card("Job B", "https://www.linkedin.com/jobs/view/b-2"));
    // "Job A again" repeats an earlier address and is dropped despite its different title; the
    // first listing wins.
    if (start == 10)
      return answer(200, card("Job A again", "https://www.linkedin.com/jobs/view/a-1") +
                             card("No link two", ""));
    return answer(200, "");
  });
  auto got = search_linkedin_jobs("sre", "", "");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(titles(*got),
            (std::vector<std::string>{"Job A", "No link one", "Job B", "No link two"}));
}

TEST_F(LinkedInSearch, CommandUsesTheKeywordsAsFallbackCompany) {
  fake_.respond_with([](const testing::RecordedRequest& req) {
    if (start_of(req) > 0) return answer(200, "");
    // The card is built without a subtitle, so the company has to come from the fallback.
    return answer(200, card("Platform Engineer", "https://www.linkedin.com/jobs/view/pe-7", ""));
  });
  testing::Harness h;
  auto result = h.call("search_linkedin", {{"keywords", "platform"}, {"location", "Remote"}});
  ASSERT_TRUE(result) << result.error();
  // The location is the one printed on the card; the "Remote" argument only goes into the request,
  // as the last check shows.
  EXPECT_EQ(*result,
            nlohmann::ordered_json::parse(R"([{"title":"Platform Engineer","company":"platform",
      "location":"Berlin, Germany","url":"https://www.linkedin.com/jobs/view/pe-7",
      "department":null,"source":"linkedin"}])"));
  EXPECT_EQ(
      fake_.requests()[0].target,
      "/jobs-guest/jobs/api/seeMoreJobPostings/search?start=0&keywords=platform&location=Remote");
}

}  // namespace
}  // namespace corvane

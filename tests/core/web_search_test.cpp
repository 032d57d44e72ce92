/*
 * Checks web search from both ends: the parser that turns a DuckDuckGo page into titles, snippets
 * and links, and the search_web and search_company commands. The parser, text and query tests call
 * functions directly on strings and saved pages. The SearchCommands fixture runs whole commands
 * against a local fake server, with the pause between queries replaced by a recorder, so that
 * requests, results, log lines and waits can be compared. The endpoints and the sleep hook live
 * outside the fixture, which therefore puts both back after each test.
 */
#include "services/web_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/search.hpp"
#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"
#include "services/scrape.hpp"

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using web_search::parse_duckduckgo_html;

SearchResult R(std::string title, std::string snippet, std::string url) {
  return {std::move(title), std::move(snippet), std::move(url)};
}

TEST(DuckDuckGoPage, RedirectLinksOfTheCurrentLayout) {
  auto page = testing::read_file(testing::fixture_path("ddg/lofi__duckduckgo_html_foo.html"));
  std::vector<SearchResult> expected = {
      R("Foo Fighters - Wikipedia",
        "Foo Fighters are a rock band formed in 1994 by former Nirvana drummer Dave Grohl. They "
        "have won 15 Grammy Awards and were inducted into the Rock and Roll Hall of Fame in 2021.",
        "https://en.wikipedia.org/wiki/Foo_Fighters"),
      R("foo | Meaning & Origin - Dictionary.com",
        "Foo is a term used in computer programming to indicate a generic or unspecified value or "
        "object. It has no connection to the WWII graffiti \"Foo was here\" or the FUBAR acronym.",
        "https://www.dictionary.com/e/tech-science/foo/"),
      R("FOO | definition in the Cambridge English Dictionary - Cambridge Dictionary",
        "Foo is a word for a friend or someone who is from your hometown or neighborhood, used "
        "especially by young Latinos to refer to or address a young Latino man who dresses and has "
        "his hair in a particular style. Learn more about the meaning, pronunciation and examples "
        "of foo in the Cambridge English Dictionary.",
        "https://dictionary.cambridge.org/us/dictionary/english/foo"),
      R("foo - Wiktionary, the free dictionary",
        "Learn the meanings and origins of the word foo in different languages and contexts. Foo "
        "can be a noun, an interjection, a placeholder, a slang term, or a minced oath.",
        "https://en.wiktionary.org/wiki/foo"),
      R("Foo Fighters - Everlong (Official HD Video) - YouTube",
        "\"Everlong\" by Foo Fighters Listen to Foo Fighters: "
        "https://FooFighters.lnk.to/listen_YDWatch "
        "more Foo Fighter videos: https://FooFighters.lnk.to/listen_YC/yo...",
        "https://www.youtube.com/watch?v=eBG7P-K-r1Y"),
  };
  // The lists are compared whole, so an extra hit, a missing one or a changed order fails just as
  // a wrong text does.
  EXPECT_EQ(parse_duckduckgo_html(page), expected);
}

TEST(DuckDuckGoPage, DirectLinksOfTheOlderLayout) {
  auto page =
      testing::read_file(testing::fixture_path("ddg/search-engine-parser__ddg_html_Hello.html"));
  std::vector<SearchResult> expected = {
      R("Hello | Definition of Hello by Merriam-Webster",
        "Hello definition is - an expression or gesture of greeting —used interjectionally in "
        "greeting, in answering the telephone, or to express surprise. How to use hello in a "
        "sentence.",
        "https://www.merriam-webster.com/dictionary/hello"),
      R("HELLO! - Daily royal, celebrity, fashion, beauty ...",
        "HELLO! brings you the latest celebrity & royal news from the UK & around the world, "
        "magazine exclusives, fashion, beauty, lifestyle news, celeb babies, weddings, pregnancies "
        "and more!",
        "https://www.hellomagazine.com/"),
      R("Adele - Hello - YouTube",
        "'Hello' is taken from the new album, 25, out November 20. http://adele.comAvailable now "
        "from iTunes http://smarturl.it/itunes25 Available now from Amazon htt...",
        "https://www.youtube.com/watch?v=YQHsXMglC9A"),
      R("Hello - Wikipedia",
        "Hello is alternatively thought to come from the word hallo (1840) via hollo (also holla, "
        "holloa, halloo, halloa). The definition of hollo is to shout or an exclamation originally "
        "shouted in a hunt when the quarry was spotted:. If I fly, Marcius,/Halloo me like a hare. "
        "— Coriolanus (I.viii.7), William Shakespeare",
        "https://en.wikipedia.org/wiki/Hello"),
      R("HELLO! US Edition - Latest news and Photos",
        "HELLO! US edition brings you the latest celebrity & royal news from the US & around the "
        "world, magazine exclusives, celeb babies, weddings, pregnancies and more",
        "https://www.hellomagazine.com/us/"),
  };
  EXPECT_EQ(parse_duckduckgo_html(page), expected);
}

// Builds one hit as it stands in a page. Title and snippet go in unescaped, so a case can pass
// tags, entities or white space, and a snippet has to bring its own element. An empty snippet adds
// nothing, which gives a hit with no snippet element at all.
std::string hit(const std::string& href, const std::string& title,
                const std::string& snippet = "") {
  std::string html = "<div><a rel=\"nofollow\" class=\"result__a\" href=\"" + href + "\">" + title +
                     "</a></div>\n";
  if (!snippet.empty()) html += snippet + "\n";
  return html;
}

TEST(DuckDuckGoPage, HitRules) {
  struct Case {
    const char* name;
    std::string page;
    std::vector<SearchResult> expected;
  };
  // Decoding the uddg value turns %3A into a colon, %2F into a slash and %2D into a hyphen, so its
  // path and query read /a-b?q=1. The value ends at the escaped ampersand, and rut does not become
  // part of the link.
  const std::string uddg =
      "//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2Fa%2Db%3Fq%3D1&amp;rut=abc";
  // In form decoding + is a space and C3 A9 is é, while %ZZ and the cut-off %2 are not valid
  // escapes and stay as they are. A lone FF byte is not UTF-8 and becomes U+FFFD. Tags stay in
  // titles but are taken out of snippets. A title is judged empty before it is trimmed: three
  // spaces are kept as an empty title, while nothing at all drops the hit.
  const Case cases[] = {
      {"redirect link unwrapped", hit(uddg, "A"), {R("A", "", "https://example.com/a-b?q=1")}},
      {"protocol-relative link",
       hit("//example.com/x", "A"),
       {R("A", "", "https://example.com/x")}},
      {"other links unchanged", hit("/relative?x=1", "A"), {R("A", "", "/relative?x=1")}},
      {"form decoding of uddg",
       hit("/l/?uddg=caf%C3%A9+bar%ZZ%2", "A"),
       {R("A", "", "café bar%ZZ%2")}},
      {"invalid UTF-8 in uddg", hit("/l/?uddg=x%FFy", "A"), {R("A", "", "x\uFFFDy")}},
      {"entities and white space in the title",
       hit("https://t.example", "  Tom &amp; Jerry \n"),
       {R("Tom & Jerry", "", "https://t.example")}},
      {"tags kept in the title",
       hit("https://t.example", "<b>Bold</b>"),
       {R("<b>Bold</b>", "", "https://t.example")}},
      {"snippet closed by a link",
       hit("https://s.example", "S",
           "<a class=\"result__snippet\" href=\"x\">One <b>bold</b> word &quot;q&quot;</a>"),
       {R("S", "One bold word \"q\"", "https://s.example")}},
      {"snippet closed by a span",
       hit("https://s.example", "S",
           "<span class=\"result__snippet\">  Span <i>snippet</i> </span>"),
       {R("S", "Span snippet", "https://s.example")}},
      {"hit without link skipped",
       "<a class=\"result__a\">No link</a>" + hit("https://b.example", "B"),
       {R("B", "", "https://b.example")}},
      {"hit without title skipped",
       hit("https://a.example", "") + hit("https://b.example", "B"),
       {R("B", "", "https://b.example")}},
      {"white-space title is kept, trimmed",
       hit("https://a.example", "   "),
       {R("", "", "https://a.example")}},
      {"no hits", "<html><body>captcha</body></html>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_duckduckgo_html(c.page), c.expected) << c.name;

  // Eight hits test the limit of five: number 1 is dropped for its empty title, so 0, 2, 3, 4 and
  // 5 fill the list, and 6 and 7 are left out.
  std::string eight;
  for (int i = 0; i < 8; ++i) {
    // The second hit has no title and does not count toward the five.
    eight +=
        hit("https://e.example/" + std::to_string(i), i == 1 ? "" : "Hit " + std::to_string(i));
  }
  auto hits = parse_duckduckgo_html(eight);
  std::vector<std::string> urls;
  for (const auto& h : hits) urls.push_back(h.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://e.example/0", "https://e.example/2",
                                            "https://e.example/3", "https://e.example/4",
                                            "https://e.example/5"}));
}

TEST(WebSearchText, EncodingEntitiesAndMarkers) {
  using scrape::decode_html_entities;
  using scrape::extract_between;
  using web_search::urlencoded;
  // A space becomes +, so a real + has to be written %2B, or the two could not be told apart.
  EXPECT_EQ(urlencoded("R&D + QA"), "R%26D+%2B+QA");
  // Each UTF-8 byte is escaped by itself, so é, two bytes long, gives two escapes.
  EXPECT_EQ(urlencoded("é"), "%C3%A9");
  EXPECT_EQ(urlencoded("a-b.c_d~e/f?g=h#"), "a-b.c_d~e%2Ff%3Fg%3Dh%23");

  EXPECT_EQ(
      decode_html_entities("&lt;b&gt; &quot;x&quot; &#x27;y&#39; &apos;z&apos; a&#x2F;b&nbsp;c"),
      "<b> \"x\" 'y' 'z' a/b c");
  // "&amp;" goes first, so an escaped entity is decoded twice; others stay.
  EXPECT_EQ(decode_html_entities("&amp;lt; &#169; &eacute;"), "< &#169; &eacute;");

  // The search for the end begins after the first start marker and stops at the nearest match, so
  // the result is b and not the longer stretch up to the second end marker.
  EXPECT_EQ(extract_between("a<x>b</x>c</x>", ">", "</x>"), "b");
  EXPECT_EQ(extract_between("abc", "x", "c"), std::nullopt);
  // The end marker that comes before the first > is complete does not count, and no other follows,
  // so there is no result.
  EXPECT_EQ(extract_between("</x> <x>", ">", "</x>"), std::nullopt);
}

TEST(WebSearchJson, FieldOrder) {
  // Dumping to text makes the key order count; plain json would sort the inner keys to snippet,
  // title, url.
  nlohmann::ordered_json j = WebSearchResults{"q", {R("t", "s", "u")}};
  EXPECT_EQ(j.dump(), R"({"query":"q","results":[{"title":"t","snippet":"s","url":"u"}]})");
}

TEST(SearchQueries, PersonAndCompany) {
  using V = std::vector<std::string>;
  struct Case {
    std::string name, company, role;
    V expected;
  };
  // A name with a company gives a query of both, then LinkedIn, then a third if there is a role.
  // Without a company the bare name comes last and the role is not used. A company alone gives one
  // interview query. Only an empty string counts as missing: a single space is taken as a name,
  // which gives two spaces before LinkedIn and then a lone space.
  const Case people[] = {
      {"Jane Roe", "Acme", "CTO", V{"Jane Roe Acme", "Jane Roe LinkedIn", "Jane Roe CTO Acme"}},
      {"Jane Roe", "Acme", "", V{"Jane Roe Acme", "Jane Roe LinkedIn"}},
      {"Jane Roe", "", "CTO", V{"Jane Roe LinkedIn", "Jane Roe"}},
      {"", "Acme", "CTO", V{"Acme interview"}},
      {" ", "", "", V{"  LinkedIn", " "}},
  };
  for (const auto& c : people)
    EXPECT_EQ(person_search_queries(c.name, c.company, c.role), c.expected) << c.name;
  EXPECT_EQ(person_search_queries("", "", "CTO").error(),
            "Please provide at least a name or company to search.");

  // The first two queries depend on the company alone; a role only adds the third.
  EXPECT_EQ(company_search_queries("Acme", "Data Engineer"),
            (V{"Acme company culture values", "Acme interview process",
               "Acme Data Engineer interview questions"}));
  EXPECT_EQ(company_search_queries("Acme", ""),
            (V{"Acme company culture values", "Acme interview process"}));
  EXPECT_EQ(company_search_queries("", "Data Engineer").error(),
            "Please provide a company name to search.");
}

class SearchCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old endpoints must be saved before point_at runs, as it builds on saved_.
    saved_ = endpoints();
    point_at(fake_.url());
    // Pauses are noted and not slept, so the tests stay quick and can count them. The hook holds
    // this, so TearDown has to remove it before the fixture is destroyed.
    web_search::set_sleep_for_test([this](std::chrono::milliseconds d) { waits_.push_back(d); });
  }
  void TearDown() override {
    web_search::set_sleep_for_test(nullptr);
    set_endpoints_for_test(saved_);
  }
  void point_at(const std::string& url) {
    // Starts from saved_ and not from the current endpoints, so a second call in the same test
    // still differs from the saved set in the search address alone.
    Endpoints e = saved_;
    e.duckduckgo = url;
    set_endpoints_for_test(e);
  }
  // Static, so that lambdas without a capture can call it.
  static testing::Script page(const std::string& html, int status = 200) {
    testing::Script s;
    s.status = status;
    s.content_type = "text/html";
    s.chunks = {html};
    return s;
  }

  Endpoints saved_;
  testing::FakeProvider fake_;
  std::vector<std::chrono::milliseconds> waits_;
  testing::Harness h_;
};

TEST_F(SearchCommands, SearchWebSendsEachQueryWithBrowserHeaders) {
  fake_.respond_with([](const testing::RecordedRequest& req) {
    // The link is made from what follows the first = in the target, so a request for
    // q=Jane+Roe+Acme gets a link ending in Jane+Roe+Acme. This ties each answer to its query:
    // hits listed under the wrong one would show.
    return page(hit("https://r.example/" + req.target.substr(req.target.find('=') + 1), "Hit"));
  });
  auto result = h_.call("search_web", {{"name", "Jane Roe"}, {"company", "Acme"}, {"role", "CTO"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, nlohmann::ordered_json::parse(R"([
    {"query":"Jane Roe Acme","results":[{"title":"Hit","snippet":"","url":"https://r.example/Jane+Roe+Acme"}]},
    {"query":"Jane Roe LinkedIn","results":[{"title":"Hit","snippet":"","url":"https://r.example/Jane+Roe+LinkedIn"}]},
    {"query":"Jane Roe CTO Acme","results":[{"title":"Hit","snippet":"","url":"https://r.example/Jane+Roe+CTO+Acme"}]}
  ])"));

  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/html/?q=Jane+Roe+Acme");
  EXPECT_EQ(requests[2].target, "/html/?q=Jane+Roe+CTO+Acme");
  EXPECT_EQ(requests[0].header("user-agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0.0.0 Safari/537.36");
  EXPECT_EQ(requests[0].header("accept"), "text/html,application/xhtml+xml");
  EXPECT_EQ(requests[0].header("accept-language"), "en-US,en;q=0.9");
  // Three queries make three pauses of 300 ms, one more than the gaps between them.
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(300)));
}

TEST_F(SearchCommands, QueryWithoutHitsStillCountsAndErrorStatusIsParsed) {
  // The 403 page is parsed like a normal one and holds no hits. Its query is still listed with an
  // empty result, unlike a failed query, which is left out altogether.
  fake_.respond(page("<html>Unusual traffic</html>", 403));
  auto result = h_.call("search_web", {{"name", ""}, {"company", "R&D + QA"}, {"role", "CTO"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result,
            nlohmann::ordered_json::parse(R"([{"query":"R&D + QA interview","results":[]}])"));
  ASSERT_EQ(fake_.requests().size(), 1u);
  // The query is reported as typed but sent encoded: & as %26, + as %2B and spaces as +.
  EXPECT_EQ(fake_.requests()[0].target, "/html/?q=R%26D+%2B+QA+interview");
}

TEST_F(SearchCommands, MissingInputsSendNothing) {
  auto web = h_.call("search_web", {{"name", ""}, {"company", ""}, {"role", "CTO"}});
  EXPECT_EQ(web.error(), "Please provide at least a name or company to search.");
  auto company = h_.call("search_company", {{"company", ""}, {"role", "CTO"}});
  EXPECT_EQ(company.error(), "Please provide a company name to search.");
  // Inputs are checked first, so neither a request nor a pause may have happened.
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_TRUE(waits_.empty());
}

TEST_F(SearchCommands, FailedQueriesAreLoggedAndLeftOut) {
  // The second query's answer breaks off in the middle of its body.
  fake_.respond_with([](const testing::RecordedRequest& req) {
    testing::Script s = page(hit("https://ok.example", "Ok"));
    // The word process occurs in the second query alone, so that answer is cut off while the first
    // and the third arrive whole.
    if (req.target.find("process") != std::string::npos) {
      s.chunks = {"<html><body>partial"};
      s.ending = testing::Script::Ending::Drop;
    }
    return s;
  });
  ::testing::internal::CaptureStderr();
  auto result = h_.call("search_company", {{"company", "Acme"}, {"role", "SRE"}});
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 2u);
  // The third query moves up to index 1; no empty entry marks the failed one.
  EXPECT_EQ((*result)[0]["query"], "Acme company culture values");
  EXPECT_EQ((*result)[1]["query"], "Acme SRE interview questions");
  EXPECT_THAT(log, StartsWith("Search failed for 'Acme interview process': Failed to read search "
                              "response: "));
  // The failed query is followed by the same pacing as the others, so the count stays at three.
  EXPECT_EQ(waits_.size(), 3u);

  // Nothing listens: every query fails to be sent, and the command still succeeds.
  point_at("http://127.0.0.1:1");
  ::testing::internal::CaptureStderr();
  // An empty name leaves a single query, Acme interview, which is why one log line is expected
  // below.
  auto unreachable = h_.call("search_web", {{"name", ""}, {"company", "Acme"}, {"role", ""}});
  log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(unreachable) << unreachable.error();
  EXPECT_EQ(*unreachable, nlohmann::json::array());
  EXPECT_THAT(log, StartsWith("Search failed for 'Acme interview': Search request failed: "));
  // Leaving out the first letter lets the check match both connect and Connect.
  EXPECT_THAT(log, HasSubstr("onnect"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

}  // namespace
}  // namespace corvane

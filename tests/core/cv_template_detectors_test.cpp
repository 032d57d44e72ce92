/*
 * Checks how a CV template's layout is read from plain text and raw DOCX XML, and how the result
 * is written as JSON. Most tests fill a local table of inputs and expected results and run it in
 * one loop that prints the input on failure, so a new edge case is usually one more row. The
 * section, style and contact tests all depend on what counts as a heading, so a change to that can
 * break rows in several of them.
 */
#include <gtest/gtest.h>

#include "documents/cv_template.hpp"

using namespace corvane;
using Fields = std::vector<std::string>;

// The whole line must be a known heading once case, outer spaces and trailing marks are set aside,
// so "My Experience" fails. The order of the marks counts: "Skills-:" passes, "Skills:-" does not.
TEST(Sections, HeadingRecognition) {
  struct Case {
    std::string line;
    std::optional<std::string> type;
  };
  // The last row splits its literal because a hex escape takes in all hex digits after it:
  // unsplit, \x89F would be one escape.
  std::vector<Case> cases = {
      {"EXPERIENCE:", "experience"},
      {"  Professional Summary  ", "summary"},
      {"Skills-:", "skills"},
      {"Skills:-", std::nullopt},
      {"Work History |", "experience"},
      {"Education & Certifications", "education"},
      {"Licenses & Certifications:::", "certifications"},
      {"HOBBIES ---", "interests"},
      {"About me", "summary"},
      {"Skills and Interests", "skills"},
      {"Skills & Interests", std::nullopt},
      {"Experiences", std::nullopt},
      {"My Experience", std::nullopt},
      {"Volunteer Experience", "volunteer"},
      {"Awards & Honors", "awards"},
      {"R\xC3\x89"
       "F\xC3\x89RENCES",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(section_type_of(c.line), c.type) << c.line;
}

TEST(Sections, OrderTitlesAndRepeats) {
  // Seven lines give three sections. A repeated type keeps its own entry, a title loses its outer
  // spaces but not its marks, and order counts sections, not lines.
  auto sections = detect_sections(
      "Jane Doe\r\n  EXPERIENCE:  \nAcme Corp\nExperience\n\nWork History |\nSkills:-\n");
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].section_type, "experience");
  EXPECT_EQ(sections[0].title, "EXPERIENCE:");
  EXPECT_EQ(sections[0].order, 0u);
  EXPECT_EQ(sections[1].title, "Experience");
  EXPECT_EQ(sections[1].order, 1u);
  EXPECT_EQ(sections[2].title, "Work History |");
  EXPECT_EQ(sections[2].order, 2u);
  EXPECT_TRUE(detect_sections("").empty());
}

// A case style needs more than half of the headings. Two uppercase out of three give "uppercase";
// in the second row two title-case lines out of four are exactly half, so the answer falls back to
// "normal".
TEST(Style, HeaderCaseCensus) {
  struct Case {
    std::string text;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"EDUCATION\nSKILLS\nWork Experience", "uppercase"},
      {"EDUCATION\nSkills\nWork experience\nProjects", "normal"},
      {"Education\nSkills\nWork Experience\nprojects", "title_case"},
      {"Education & Certifications\nskills", "normal"},
      // "Work History |" is a section but no heading here, so one heading of one.
      {"Work History |\nSKILLS", "uppercase"},
      // Non-heading lines do not count, however they are cased.
      {"JANE DOE\nSENIOR ENGINEER\nEducation\nskills", "normal"},
      {"no headings at all", "normal"},
      {"", "normal"},
      {"Skills-:\nExperience:", "title_case"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detect_text_style(c.text).section_header_case, c.expected) << c.text;
}

// An ASCII rule needs at least three of the same character without gaps. A single U+2500, the
// bytes E2 94 80, is enough, but it may not be mixed with a dash.
TEST(Style, RuleLines) {
  struct Case {
    std::string line;
    bool rule;
  };
  std::vector<Case> cases = {
      {"---", true},
      {"--", false},
      {"- - -", false},
      {"  ____  ", true},
      {"====", true},
      {"-=-", false},
      {"\xE2\x94\x80", true},
      {"\xE2\x94\x80\xE2\x94\x80", true},
      {"\xE2\x94\x80-", false},
      {"\xE2\x94\x81\xE2\x94\x81", false},  // heavy rule U+2501 is not one
  };
  for (const auto& c : cases)
    EXPECT_EQ(detect_text_style("Name\n" + c.line + "\nText").uses_lines, c.rule) << c.line;
}

TEST(Style, XmlAttributeAndHeaderColour) {
  EXPECT_EQ(extract_xml_attr(R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Arial"/>)", "w:ascii"),
            "Calibri");
  EXPECT_EQ(extract_xml_attr(R"(<a w:ascii="" /><b w:ascii="Later"/>)", "w:ascii"), std::nullopt);
  EXPECT_EQ(extract_xml_attr(R"(<a w:ascii="Open)", "w:ascii"), std::nullopt);
  EXPECT_EQ(extract_xml_attr(R"(<a w:ascii='Single'/>)", "w:ascii"), std::nullopt);
  // The longer name w:asciiTheme must not be taken for w:ascii, and the value comes back raw, with
  // its entity still escaped.
  EXPECT_EQ(extract_xml_attr(R"(<a w:asciiTheme="minor" w:ascii="R&amp;D"/>)", "w:ascii"),
            "R&amp;D");

  auto style = [](const std::string& rpr) {
    return R"(<w:style w:styleId="Heading1"><w:name w:val="heading 1"/><w:rPr>)" + rpr +
           "</w:rPr></w:style>";
  };
  struct Case {
    std::string styles;
    std::optional<std::string> colour;
  };
  // In the last row 8 bytes of anchor, 972 spaces and 16 bytes of tag put the value at offset 996
  // and its closing quote at 1003, past the window of 1000. The digits that fit are not returned
  // as a shortened colour.
  std::vector<Case> cases = {
      {style(R"(<w:color w:val="2E74B5"/>)"), "#2E74B5"},
      {style(R"(<w:color w:val="auto"/>)"), std::nullopt},
      {style(R"(<w:color w:val=""/>)"), std::nullopt},
      {style(R"(<w:color w:themeColor="accent1" w:val="365F91"/>)"), "#365F91"},
      {style("<w:b/>"), std::nullopt},
      {R"(<w:style w:styleId="Normal"><w:color w:val="FF0000"/></w:style>)", std::nullopt},
      // The colour must lie within 1000 bytes of the anchor.
      {R"(<w:style w:styleId="Heading1">)" + std::string(1000, ' ') +
           R"(<w:color w:val="112233"/>)",
       std::nullopt},
      // The closing quote beyond the window: nothing.
      {"Heading1" + std::string(972, ' ') + R"(<w:color w:val="1234567"/>)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(header_color_from_styles(c.styles), c.colour) << c.styles;

  // A window end inside a multi-byte character moves to the boundary before it.
  std::string cut = "Heading1<w:color w:val=\"" + std::string(974, 'x') + "\xE2\x94\x80\"";
  // The 24 bytes of prefix and 974 of filler put the three-byte character at offsets 998 to 1000,
  // across the window's end. This check fails if a changed prefix moves it off that edge.
  ASSERT_EQ(cut.find("\xE2\x94\x80"), 998u);
  EXPECT_EQ(header_color_from_styles(cut), std::nullopt);
  std::string fits = "Heading1<w:color w:val=\"" + std::string(972, 'x') + "\xE2\x94\x80\"";
  ASSERT_EQ(fits.find('"', 30), 999u);
  EXPECT_EQ(header_color_from_styles(fits), "#" + std::string(972, 'x') + "\xE2\x94\x80");
}

TEST(ContactFields, HeaderTests) {
  struct Case {
    std::string text;
    Fields fields;
  };
  // A heading ends the header, so one on the first line leaves no fields at all. Matching goes by
  // loose signs: "Hotel Manager" yields a phone without a digit, as "tel" sits inside "Hotel".
  // Digits add up across lines, but 5 + 4 = 9 are too few.
  std::vector<Case> cases = {
      {"Jane Doe\nProduct Designer\nEXPERIENCE\njane@x.io", {"name"}},
      {"SUMMARY\nJane Doe jane@x.io", {}},
      {"", {}},
      {"Jane Doe\nHotel Manager", {"name", "phone"}},
      {"Jane Doe\nProduct Designer, Data Team", {"name", "location"}},
      {"Jane Doe\nSenior Product Designer at Example Corp, Berlin", {"name"}},
      {"Jane Doe\njane.doe@example.com | (555) 010-0199 | linkedin.com/in/jd",
       {"name", "email", "phone", "linkedin"}},
      {"Jane Doe\nEMAIL: on request\nGitHub: jd\nhttps://jd.dev\nAddress: on request",
       {"name", "email", "github", "website", "location"}},
      {"Jane\n+44 7700", {"name", "phone"}},
      {"Jane\n555 01\n234 5", {"name"}},               // 9 digits
      {"Jane\n555 010\n234 5678", {"name", "phone"}},  // 10 digits across lines
      {"Jane\nPortfolio on request\nKansas City", {"name", "website", "location"}},
      {"Jane Doe\n\n   \nProfessional Experience:\njane@x.io", {"name"}},
      {"Jane Doe\nSkills-:\njane@x.io", {"name"}},
      // "Skills:-" is no heading, so the header goes on to the address.
      {"Jane Doe\nSkills:-\njane@x.io", {"name", "email"}},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_contact_fields(c.text), c.fields) << c.text;
}

TEST(ContactFields, OnlyTenHeaderLinesCount) {
  std::string ten;
  // Ten lines with text make the address the eleventh. They are lettered B to K, so they add no
  // digits that could count towards a phone.
  for (int i = 1; i <= 10; ++i) ten += "Line " + std::string(1, char('A' + i)) + "\n\n";
  EXPECT_EQ(detect_contact_fields(ten + "jane@x.io\nEXPERIENCE"), Fields{"name"});
  std::string nine;
  for (int i = 1; i <= 9; ++i) nine += "Line " + std::string(1, char('A' + i)) + "\n";
  EXPECT_EQ(detect_contact_fields(nine + "jane@x.io"), (Fields{"name", "email"}));
}

TEST(NamePosition, LeadingWhiteSpace) {
  struct Case {
    std::string text;
    std::string position;
  };
  // More than ten bytes of white space before the first text on its line mean "center". Bytes
  // count, not columns: a tab is one and an ideographic space three, so 5 + 2 * 3 = 11 passes with
  // seven characters.
  std::vector<Case> cases = {
      {std::string(11, ' ') + "Jane Doe", "center"},
      {std::string(10, ' ') + "Jane Doe", "left"},
      {"\n  \n" + std::string(11, ' ') + "Jane", "center"},
      {"\t\t\t\t\t\t\t\t\t\t\tJane", "center"},
      {std::string(5, ' ') + "\xE3\x80\x80\xE3\x80\x80"
                             "Jane",
       "center"},  // 5 + 6 bytes
      {"Jane\n" + std::string(20, ' ') + "Doe", "left"},
      {"", "left"},
      {"   \n\t", "left"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_name_position(c.text), c.position) << c.text;
}

TEST(PhotoPosition, DrawingPlacement) {
  const std::string p = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
  const std::string anchored_left =
      "<w:drawing><wp:anchor><wp:positionH relativeFrom=\"margin\"><wp:align>left</wp:align>"
      "</wp:positionH></wp:anchor></w:drawing>";
  const std::string inline_pic = "<w:drawing><wp:inline><a:graphic/></wp:inline></w:drawing>";
  struct Case {
    std::string xml;
    std::optional<std::string> position;
  };
  std::vector<Case> cases = {
      {p + p + p + "<w:p><w:r>" + anchored_left + "</w:r></w:p>", std::nullopt},
      {p + p + "<w:p><w:r>" + anchored_left + "</w:r></w:p>", "left"},
      {"<w:p><w:r>" + inline_pic + "</w:r></w:p>", "right"},
      {"<w:p><w:r><w:drawing><wp:anchor><wp:positionH><wp:align>right</wp:align></wp:positionH>"
       "</wp:anchor></w:drawing></w:r></w:p>",
       "right"},
      {"<w:p><w:r>" + anchored_left + "</w:r></w:p><w:p>copyright</w:p>", "right"},
      {p, std::nullopt},
      {"", std::nullopt},
      // "left" beyond the 2000-byte window does not count.
      {"<w:drawing><wp:positionH/>" + std::string(2000, ' ') + "left", "right"},
  };
  for (const auto& c : cases) EXPECT_EQ(photo_position_from_document(c.xml), c.position) << c.xml;
}

TEST(TemplateJson, KeyOrderAndCompactForm) {
  // The photo data and header colour stay unset here and must appear as null instead of being left
  // out.
  CVTemplate t;
  t.file_name = "cv.docx";
  t.uploaded_at = 1700000000;
  t.sections = {{"experience", "EXPERIENCE:", 0}};
  t.contact_layout.fields = {"name", "email"};
  t.contact_layout.includes_photo = true;
  t.contact_layout.photo_position = "right";
  t.style.font_family = "Calibri";
  t.raw_text = "Jane\nEXPERIENCE:";
  EXPECT_EQ(
      to_json(t).dump(),
      R"({"file_name":"cv.docx","uploaded_at":1700000000,"sections":[{"section_type":)"
      R"("experience","title":"EXPERIENCE:","order":0}],"contact_layout":{"name_position":)"
      R"("left","includes_photo":true,"photo_base64":null,"photo_position":"right","fields":)"
      R"(["name","email"]},"style":{"header_color":null,"font_family":"Calibri",)"
      R"("section_header_case":"normal","uses_lines":false},"raw_text":"Jane\nEXPERIENCE:"})");
}

/*
 * Checks that the PDF and DOCX extractors turn files into the expected text and refuse bad input
 * with a set message or message prefix. Helpers build most of the inputs in a temporary directory,
 * as a hand-written PDF or a ZIP archive around a WordprocessingML body, and real documents come
 * from the fixtures. Before a result is dereferenced, an assertion checks that it holds a value.
 * PDF text is also compared with the output of the pdftotext tool, so poppler-utils has to be
 * installed.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "core/docx_builder.hpp"
#include "core/testkit.hpp"
#include "documents/cv_template.hpp"
#include "documents/extract.hpp"
#include "text/unicode.hpp"

using namespace corvane;
using namespace corvane::testing;
namespace fs = std::filesystem;

namespace {

std::string docs(const std::string& name) { return fixture_path("docs/" + name); }

// Runs the tool through a shell, with the lone dash sending the text to standard output, and
// collects the pipe in blocks of up to 4096 bytes. The shell starts even when the tool is not
// installed, so that case, like a failed popen, gives an empty string, and the caller has to check
// for it.
std::string pdftotext(const std::string& path) {
  std::string cmd = "pdftotext '" + path + "' - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string docx_with_body(const TempDir& dir, const std::string& name, const std::string& body) {
  fs::path p = dir.path() / name;
  write_zip(p, {{"word/document.xml", document_xml(body)}});
  return p.string();
}

// A valid PDF of `pages` pages, page i showing "Page i" (a proper cross-reference
// table, so poppler reads it without repair).
std::string pdf_with_pages(int pages) {
  std::vector<std::string> objects;  // object i + 1
  std::string kids;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("");  // the page tree, once the kids are known
  // The font has to be object 3, because each page's resources name it as 3 0 R; the empty string
  // pushed before it holds number 2 for the page tree.
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 1; i <= pages; ++i) {
    std::string content = "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(i) + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    // The size after a push is the number of the object just added. Page 1 has its content in
    // object 4 and its page dictionary in object 5, and page i uses 2i + 2 and 2i + 3.
    int content_id = static_cast<int>(objects.size());
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                      std::to_string(content_id) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's own number.
    // The header line is 9 bytes, which puts object 1 at offset 9.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  // The table has one entry more than there are objects, since entry 0 is the head of the free
  // list. The format wants entries of exactly 20 bytes, hence ten offset digits and the space
  // before each newline.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) out += fmt::format("{:010} 00000 n \n", o);
  out += "trailer << /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

TEST(PdfExtraction, StopsAfterFiveHundredPages) {
  TempDir dir;
  fs::path pdf = dir.path() / "long.pdf";
  // Three pages past the limit are enough to see the cut. Page 500 has to be there and page 501
  // must not be, which also pins kMaxPdfPages to 500.
  write(pdf, pdf_with_pages(kMaxPdfPages + 3));
  auto text = extract_pdf_text(pdf.string());
  ASSERT_TRUE(text) << text.error();
  // The newline keeps this from matching Page 10 or Page 100 when the first page is missing.
  EXPECT_NE(text->find("Page 1\n"), std::string::npos);
  EXPECT_NE(text->find("Page 500"), std::string::npos);
  EXPECT_EQ(text->find("Page 501"), std::string::npos);
}

TEST(PdfExtraction, RefusesFilesOverFiftyMebibytesUnread) {
  TempDir dir;
  // Sparse files: the size is what counts, and the one just at the bound is read.
  fs::path at = dir.path() / "at-bound.pdf", over = dir.path() / "over.pdf";
  std::string small = pdf_with_pages(1);
  write(at, small);
  write(over, small);
  // Growing a file this way fills it with zero bytes, so both files begin with the same one-page
  // PDF and differ in length by a single byte.
  fs::resize_file(at, kMaxPdfBytes);
  fs::resize_file(over, kMaxPdfBytes + 1);
  auto refused = extract_pdf_text(over.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to read PDF: File is too large (over 50 MiB)");
  auto read = extract_pdf_text(at.string());
  ASSERT_TRUE(read) << read.error();
  EXPECT_NE(read->find("Page 1"), std::string::npos);
}

TEST(PdfExtraction, MatchesPdftotextPagesInOrder) {
  for (const char* name :
       {"Resume-Matcher__barry_allen_fe.pdf", "Resume-Matcher__harvey_dent_mle.pdf",
        "Resume-Matcher__john_doe.pdf", "SoupBoss__01-Accountant.pdf"}) {
    auto text = extract_pdf_text(docs(name));
    ASSERT_TRUE(text) << name << ": " << text.error();
    std::string reference = pdftotext(docs(name));
    ASSERT_FALSE(reference.empty()) << "pdftotext (poppler-utils) is needed for " << name;
    // Comparing words first separates two kinds of failure: if only the exact comparison after it
    // fails, the words agree and the difference lies in white space.
    EXPECT_EQ(text::split_white_space(*text), text::split_white_space(reference)) << name;
    EXPECT_EQ(*text, reference) << name;
  }
  // The two-page Word export: page 2 follows page 1.
  auto two = extract_pdf_text(docs("SoupBoss__01-Accountant.pdf"));
  ASSERT_TRUE(two);
  // Each page ends with a form feed, the last one included, so two pages give two. The first one
  // marks the end of page 1 for the position checks.
  EXPECT_EQ(std::count(two->begin(), two->end(), '\f'), 2);
  EXPECT_LT(two->find("Ebony Moore"), two->find('\f'));
  EXPECT_GT(two->find("Communication skills"), two->find('\f'));
}

TEST(PdfExtraction, BadFiles) {
  TempDir dir;
  write(dir.path() / "notes.pdf", "hello, not a PDF\n");
  std::string whole = read_file(docs("SoupBoss__01-Accountant.pdf"));
  write(dir.path() / "cut.pdf", whole.substr(0, 3000));
  // An encrypted document whose user password is not empty.
  std::string enc =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
      "4 0 obj << /Filter /Standard /V 1 /R 2 /O <" +
      std::string(64, 'a') + "> /U <" + std::string(64, 'c') +
      "> /P -4 >> endobj\n"
      "trailer << /Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff>"
      "<00112233445566778899aabbccddeeff>] /Size 5 >>\n%%EOF\n";
  write(dir.path() / "locked.pdf", enc);
  struct Case {
    fs::path path;
    std::string error;
  };
  // Two message stems tell the stages apart: a path that cannot be read gives the system's reason,
  // while a file that is read but cannot be opened as a PDF gives a fixed sentence.
  std::vector<Case> cases = {
      {dir.path() / "missing.pdf", "Failed to read PDF: No such file or directory"},
      {dir.path(), "Failed to read PDF: Is a directory"},
      {dir.path() / "notes.pdf",
       "Failed to extract PDF text: the file is not a PDF document or is damaged"},
      {dir.path() / "cut.pdf",
       "Failed to extract PDF text: the file is not a PDF document or is damaged"},
      {dir.path() / "locked.pdf",
       "Failed to extract PDF text: the document is protected by a password"},
  };
  for (const auto& c : cases) {
    auto r = extract_pdf_text(c.path.string());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(DocxExtraction, RealDocuments) {
  auto accountant = extract_docx_text(docs("SoupBoss__01-Accountant.docx"));
  ASSERT_TRUE(accountant) << accountant.error();
  EXPECT_TRUE(accountant->starts_with(
      "Ebony Moore\nSeattle, WA | 206-555-0149 | emoore@email.com\nSummary\n"));
  // Paragraphs are joined by newlines rather than ended by them, so the text stops right after its
  // last word.
  EXPECT_TRUE(accountant->ends_with("\nAttention to detail\nCommunication skills"));
  EXPECT_EQ(accountant->find("\n\n"), std::string::npos);

  // Entities stay as written.
  auto coordinator = extract_docx_text(docs("SoupBoss__01-Office_Coordinator.docx"));
  ASSERT_TRUE(coordinator);
  EXPECT_NE(coordinator->find("Microsoft Word, Excel &amp; Outlook"), std::string::npos);

  // The name and sidebar live in the header part, which is not read.
  auto sarah = extract_docx_text(docs("cvextract__Sarah_Connor_CV.docx"));
  ASSERT_TRUE(sarah);
  EXPECT_EQ(sarah->find("Sarah Connor"), std::string::npos);
  EXPECT_TRUE(sarah->starts_with(
      "Los Angeles, CA | (555) 123-4567 | sarah.connor@techdefense.com\nOVERVIEW\n"));

  // Header text boxes are not in document.xml: nothing is printed twice.
  auto luke = extract_docx_text(docs("cvextract__Luke_Reese_CV.docx"));
  ASSERT_TRUE(luke);
  EXPECT_TRUE(luke->starts_with("OVERVIEW.\nLuke Reese is an AI Cyber Defense Analyst"));
  const std::string first = "Designed machine-learning models for real-time anomaly";
  // The first and the last match coincide when the phrase does not occur a second time.
  EXPECT_EQ(luke->find(first), luke->rfind(first));
  for (const auto& line : text::lines(*luke)) EXPECT_EQ(text::trim(line), line);
}

TEST(DocxExtraction, ParagraphRules) {
  struct Case {
    std::string xml;
    std::string text;
  };
  // A paragraph end closes a line, tags are dropped, and lines with nothing but white space
  // vanish, such as the one holding a no-break space. Tab and break elements add nothing, so A and
  // B join up. Field instructions count as text: their leading space is trimmed, while the one
  // after the quoted x stays in front of the word link.
  std::vector<Case> cases = {
      {"<w:p><w:r><w:t>Senior</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
       "Engineer</w:t></w:r></w:p>",
       "Senior Engineer"},
      {"<w:p><w:r><w:t>A</w:t><w:tab/><w:t>B</w:t><w:br/></w:r></w:p>", "AB"},
      {"<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">   </w:t></w:r>"
       "</w:p><w:p><w:r><w:t>\xC2\xA0</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>",
       "one\ntwo"},
      {"<w:p><w:r><w:t>R&amp;D &lt;team&gt;</w:t></w:r></w:p>", "R&amp;D &lt;team&gt;"},
      {"<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell 1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>cell "
       "2"
       "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
       "cell 1\ncell 2"},
      {"<w:p><w:r><w:instrText> HYPERLINK \"x\" </w:instrText><w:t>link</w:t></w:r></w:p>",
       "HYPERLINK \"x\" link"},
      // Text before the first and after the last paragraph end counts too.
      {"lead</w:p><w:p>mid</w:p>tail", "lead\nmid\ntail"},
      {"", ""},
      {"<w:p>a > b</w:p>", "a  b"},  // a stray '>' is never kept
  };
  for (const auto& c : cases) EXPECT_EQ(docx_text_from_xml(c.xml), c.text) << c.xml;

  TempDir dir;
  auto path =
      docx_with_body(dir, "rules.docx", paragraph("Jane") + paragraph("  ") + paragraph("Doe"));
  EXPECT_EQ(extract_docx_text(path), "Jane\nDoe");
}

TEST(DocxExtraction, BadArchives) {
  TempDir dir;
  const fs::path d = dir.path();
  write(d / "plain.docx", "just text");
  // Entry names are matched with case, so the capital D makes this archive count as one without a
  // document part.
  write_zip(d / "nodoc.docx", {{"word/Document.xml", document_xml(paragraph("x"))}});
  write_zip(d / "locked.docx",
            {{"word/document.xml", document_xml(paragraph("secret")), false, "pw"}});
  write_zip(d / "latin1.docx", {{"word/document.xml", "<w:p>caf\xE9</w:p>"}});
  // A central directory that no longer ends where it says.
  write_zip(d / "corrupt.docx", {{"word/document.xml", document_xml(paragraph("x"))}});
  {
    std::string bytes = read_file(d / "corrupt.docx");
    // The end-of-central-directory record is 22 bytes long when the archive has no comment.
    // Overwriting it keeps the file size but removes the signature that a ZIP reader looks for.
    bytes.replace(bytes.size() - 22, 22, std::string(22, '\x7f'));
    write(d / "corrupt.docx", bytes);
  }
  // 64 MiB of paragraph text inflates past the bound; it is refused, not read.
  write_zip(d / "bomb.docx", {{"word/document.xml", std::string((64u << 20) + 1, 'a')}});
  {
    // The 10001 media entries plus document.xml make the 10002 that the message reports, against a
    // limit of 10000. The document part itself is well formed, so the entry count alone leads to
    // the refusal.
    std::vector<ZipEntry> many;
    for (int i = 0; i < 10001; ++i) many.push_back({"word/media/x" + std::to_string(i), "", true});
    many.push_back({"word/document.xml", document_xml(paragraph("x"))});
    write_zip(d / "many.docx", many);
  }
  struct Case {
    fs::path path;
    std::string error_prefix;
  };
  std::vector<Case> cases = {
      {d / "missing.docx", "Failed to open DOCX file: No such file or directory"},
      {d / "plain.docx", "Failed to read DOCX archive: Not a zip archive"},
      {d / "corrupt.docx", "Failed to read DOCX archive: "},
      {d / "many.docx", "Failed to read DOCX archive: Too many entries (10002, at most 10000"},
      {d / "nodoc.docx", "Failed to find document.xml in DOCX: No such file"},
      {d / "locked.docx", "Failed to find document.xml in DOCX: No password provided"},
      {d / "latin1.docx", "Failed to read document.xml: the part is not valid UTF-8"},
      {d / "bomb.docx", "Failed to read document.xml: the entry inflates beyond 64 MiB"},
  };
  for (const auto& c : cases) {
    auto r = extract_docx_text(c.path.string());
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << c.path << ": " << r.error();
  }
}

TEST(DocxExtraction, PathsWithSpacesAndNonAscii) {
  TempDir dir;
  fs::path folder = dir.path() / "Mes documents \xC3\xA9t\xC3\xA9";
  fs::create_directories(folder);
  fs::path docx = folder / "Lebenslauf M\xC3\xBCller.docx";
  fs::copy_file(docs("SoupBoss__01-Accountant.docx"), docx);
  fs::path pdf = folder / "CV final (2).PDF";
  fs::copy_file(docs("Resume-Matcher__john_doe.pdf"), pdf);
  // E9 alone is the Latin-1 form of the accented e, so this file name is not valid UTF-8. Linux
  // allows it, and the path has to reach the reader byte for byte.
  fs::path latin1 = dir.path() / "caf\xE9.docx";
  fs::copy_file(docs("SoupBoss__01-Accountant.docx"), latin1);
  EXPECT_TRUE(extract_docx_text(docx.string()));
  EXPECT_TRUE(extract_pdf_text(pdf.string()));
  EXPECT_TRUE(extract_docx_text(latin1.string()));
}

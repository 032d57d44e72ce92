/*
 * Follows a CV photo from the archive to the template: choosing a media entry in the DOCX,
 * decoding it, fitting it into a box of 150 pixels and encoding it as a PNG data URI. The scaling
 * and decoding tests feed pixels and image bytes straight to the functions, while the DOCX tests
 * write a whole archive and check what comes out. A photo that is found but cannot be decoded
 * still counts as found, only without a URI, and several cases rest on that difference.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/docx_builder.hpp"
#include "core/testkit.hpp"
#include "documents/cv_template.hpp"
#include "documents/docx.hpp"
#include "documents/photo.hpp"
#include "text/base64.hpp"

using namespace corvane;
using namespace corvane::documents;
using namespace corvane::testing;
namespace fs = std::filesystem;

namespace {

// Width and height of the PNG inside a "data:image/png;base64," URI.
std::pair<int, int> png_size(const std::string& uri) {
  // Each negative pair names the step that failed: -1 for the URI prefix, -2 for a payload without
  // the PNG signature, -3 for a picture that does not decode. Real sizes are positive, so a failed
  // comparison shows which it was.
  const std::string prefix = "data:image/png;base64,";
  if (!uri.starts_with(prefix)) return {-1, -1};
  gsize len = 0;
  guchar* png = g_base64_decode(uri.c_str() + prefix.size(), &len);
  std::string bytes(reinterpret_cast<char*>(png), len);
  g_free(png);
  if (!bytes.starts_with("\x89PNG")) return {-2, -2};
  auto picture = decode_image(bytes);
  if (!picture) return {-3, -3};
  return {picture->view().width, picture->view().height};
}

RgbaImage solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  // Rows follow each other without padding, four bytes to a pixel, so the tests reach pixel (x, y)
  // at (y * w + x) * 4.
  for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
  return img;
}

// A one-pixel GIF (gdk-pixbuf cannot write GIF).
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
    "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
    "D\x01\x00;",
    43);

}  // namespace

TEST(PhotoScaling, FitWithinBox) {
  struct Case {
    int w, h, out_w, out_h;
  };
  // The longer side becomes 150 and the other follows in proportion, for small pictures as well as
  // large. For 101 x 100 the height is 100 * 150 / 101, about 148.5, and becomes 149; 299 x 300
  // gives a width of 149.5, rounded up to 150. For 1 x 1000 the width would be 0.15 and is held at
  // 1.
  std::vector<Case> cases = {
      {600, 400, 150, 100},   {60, 30, 150, 75},    {150, 150, 150, 150},
      {3000, 3000, 150, 150}, {1, 1000, 1, 150},    {1000, 1, 150, 1},
      {101, 100, 150, 149},   {299, 300, 150, 150}, {1, 1, 150, 150},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_within(c.w, c.h, 150), std::make_pair(c.out_w, c.out_h)) << c.w << "x" << c.h;
}

TEST(PhotoScaling, LanczosProperties) {
  // A flat picture stays exactly flat, shrunk or enlarged.
  for (auto [w, h] : {std::pair{600, 400}, std::pair{60, 30}}) {
    RgbaImage flat = solid(w, h, 12, 130, 250, 255);
    auto [tw, th] = fit_within(w, h, 150);
    RgbaImage out = resize_lanczos3(view_of(flat), tw, th);
    ASSERT_EQ(out.pixels.size(), static_cast<size_t>(tw * th * 4));
    for (size_t i = 0; i < out.pixels.size(); i += 4)
      ASSERT_EQ((std::vector<int>{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2],
                                  out.pixels[i + 3]}),
                (std::vector<int>{12, 130, 250, 255}));
  }
  // A linear ramp halves to the values at the new pixel centres (away from the edges).
  RgbaImage ramp = solid(256, 8, 0, 0, 0, 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 256; ++x) ramp.pixels[(y * 256 + x) * 4] = static_cast<std::uint8_t>(x);
  RgbaImage half = resize_lanczos3(view_of(ramp), 128, 4);
  // Output pixel i covers source columns 2i and 2i + 1, whose mean is 2i + 0.5, so pixel 10 should
  // be near 20.5. The added 128 picks the second row. Halving stretches the kernel to 6 source
  // columns on each side, and skipping 4 pixels at both ends keeps it inside the picture.
  for (int i = 4; i < 124; ++i) EXPECT_NEAR(half.pixels[(128 + i) * 4], 2 * i + 0.5, 1.0) << i;
  // The same size is the identity.
  RgbaImage same = resize_lanczos3(view_of(ramp), 256, 8);
  EXPECT_EQ(same.pixels, ramp.pixels);
  // Transparent pixels lend no colour: white at alpha 0 beside opaque blue stays blue.
  RgbaImage mixed = solid(40, 40, 0, 0, 255, 255);
  // Both halves have full blue, so only red and green can betray white that leaks in from the
  // invisible half.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) {
      std::uint8_t* p = &mixed.pixels[(y * 40 + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = 0;
    }
  RgbaImage small = resize_lanczos3(view_of(mixed), 10, 10);
  for (size_t i = 0; i < small.pixels.size(); i += 4)
    if (small.pixels[i + 3] > 8) {
      EXPECT_LE(small.pixels[i], 12) << "pixel " << i / 4;
    }
}

TEST(PhotoDecoding, FormatsByContent) {
  for (const char* type : {"png", "jpeg", "bmp", "tiff", "webp"}) {
    // The decoder gets bytes without a name or suffix, so it must tell the format from the
    // content. Unequal sides would show a swap of width and height.
    auto pic = decode_image(make_picture(31, 17, type));
    ASSERT_TRUE(pic) << type;
    EXPECT_EQ(pic->view().width, 31) << type;
    EXPECT_EQ(pic->view().height, 17) << type;
  }
  auto gif = decode_image(kGif);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->view().width, 1);

  std::string png = make_picture(20, 20, "png");
  std::string ico = make_picture(16, 16, "ico");
  // The ICO is a complete picture that gdk-pixbuf wrote itself, so its refusal comes from the
  // choice of formats and not from damage.
  std::vector<std::pair<std::string, std::string>> refused = {
      {"empty", ""},
      {"truncated png", png.substr(0, png.size() / 2)},
      {"garbage after the png signature", png.substr(0, 8) + std::string(200, '\x42')},
      {"ico is not a photo format", ico},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"},
  };
  for (const auto& [what, bytes] : refused) EXPECT_FALSE(decode_image(bytes)) << what;
}

TEST(PhotoDecoding, FortyMegapixelBound) {
  // Same valid 1-bit picture; only the declared size differs.
  auto fits = decode_image(make_mono_bmp(2000, 2000));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->view().width, 2000);
  EXPECT_FALSE(decode_image(make_mono_bmp(6325, 6325)));  // 40,005,625 pixels
  EXPECT_FALSE(decode_image(make_mono_bmp(40'000'001, 1)));
}

TEST(PhotoDecoding, DataUri) {
  // The three lengths cover one padding sign, two and none; the last also needs the slash of the
  // standard alphabet, which the URL variant replaces.
  EXPECT_EQ(text::encode_base64("ab"), "YWI=");
  EXPECT_EQ(text::encode_base64("abcd"), "YWJjZA==");
  EXPECT_EQ(text::encode_base64("\xff\xfe\xfd"), "//79");
  auto big = photo_data_uri(make_picture(600, 400, "jpeg", true));
  ASSERT_TRUE(big);
  EXPECT_EQ(png_size(*big), std::make_pair(150, 100));
  auto wide = photo_data_uri(make_picture(60, 30, "png"));
  ASSERT_TRUE(wide);
  EXPECT_EQ(png_size(*wide), std::make_pair(150, 75));
  auto exact = photo_data_uri(make_picture(150, 150, "bmp"));
  ASSERT_TRUE(exact);
  EXPECT_EQ(png_size(*exact), std::make_pair(150, 150));
  EXPECT_FALSE(photo_data_uri("not a picture"));
}

TEST(DocxPhoto, FirstQualifyingMediaEntry) {
  TempDir dir;
  const std::string jpg = make_picture(600, 400, "jpeg");
  const std::string doc = document_xml(paragraph("Jane"));
  struct Case {
    std::string name;
    std::vector<ZipEntry> entries;
    bool found;
    std::optional<std::pair<int, int>> size;
  };
  // The first unencrypted entry in word/media with a picture suffix decides. A corrupt first
  // picture is not passed over for the good JPEG behind it, which gives found without a URI,
  // whereas an encrypted one is skipped. The suffix ignores case, as .JPG shows, but the folder
  // does not, as Word/media shows. JPEG bytes under a .wmf name do not qualify.
  std::vector<Case> cases = {
      {"emf then JPG",
       {{"word/document.xml", doc},
        {"word/media/image1.emf", "EMF"},
        {"word/media/image2.JPG", jpg}},
       true,
       std::pair{150, 100}},
      {"first picture corrupt",
       {{"word/media/image1.png", "\x89PNG\r\n\x1a\ncorrupt"}, {"word/media/image2.jpg", jpg}},
       true,
       std::nullopt},
      {"encrypted picture skipped",
       {{"word/media/image1.png", make_picture(10, 10, "png"), false, "pw"},
        {"word/media/image2.jpeg", make_picture(60, 30, "jpeg")}},
       true,
       std::pair{150, 75}},
      {"over 40 megapixels",
       {{"word/media/huge.bmp", make_mono_bmp(6325, 6325)}},
       true,
       std::nullopt},
      {"names outside word/media",
       {{"Word/media/a.png", jpg}, {"word/mediax.png", jpg}, {"word/embeddings/b.png", jpg}},
       false,
       std::nullopt},
      {"no picture suffix",
       {{"word/media/image1.wmf", jpg}, {"word/media/image.png.txt", jpg}},
       false,
       std::nullopt},
      {"no media", {{"word/document.xml", doc}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case reuses this path; write_zip truncates, so no entries carry over from the case
    // before.
    fs::path p = dir.path() / "photo.docx";
    write_zip(p, c.entries);
    DocxPhoto photo = extract_docx_photo(p.string());
    EXPECT_EQ(photo.found, c.found) << c.name;
    EXPECT_EQ(photo.data_uri.has_value(), c.size.has_value()) << c.name;
    if (c.size && photo.data_uri) {
      EXPECT_EQ(png_size(*photo.data_uri), *c.size) << c.name;
    }
  }
  // A file that cannot be opened gives the same answer as one without a photo, not an error.
  EXPECT_FALSE(extract_docx_photo((dir.path() / "missing.docx").string()).found);
}

TEST(DocxPhoto, TemplateWithPhotoStyleAndPosition) {
  TempDir dir;
  const std::string left =
      "<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"page\"><wp:align>left"
      "</wp:align></wp:positionH></wp:anchor></w:drawing></w:r></w:p>";
  const std::string styles =
      R"(<w:styles><w:docDefaults><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/></w:docDefaults>)"
      R"(<w:style w:styleId="Heading1"><w:rPr><w:color w:val="2E74B5"/></w:rPr></w:style></w:styles>)";
  fs::path p = dir.path() / "CV.DOCX";
  write_zip(p, {{"word/document.xml",
                 document_xml(paragraph("Jane Doe") + left + paragraph("jane@x.io") +
                              paragraph("EXPERIENCE") + paragraph("---") + paragraph("Acme"))},
                {"word/styles.xml", styles},
                {"word/media/image1.png", "\x89PNG\r\n\x1a\nbroken"}});
  auto t = analyse_cv_template(p.string(), 42);
  ASSERT_TRUE(t) << t.error();
  auto j = to_json(*t);
  EXPECT_EQ(j["file_name"], "CV.DOCX");
  EXPECT_EQ(j["uploaded_at"], 42);
  // Comparing the dumped text fixes the key order as well as the values. The broken PNG explains
  // why includes_photo is true while photo_base64 is null: the entry was found, but decoding
  // failed.
  EXPECT_EQ(j["contact_layout"].dump(),
            R"({"name_position":"left","includes_photo":true,"photo_base64":null,)"
            R"("photo_position":"left","fields":["name","email"]})");
  // The colour stands in styles.xml without the number sign, which the template adds.
  EXPECT_EQ(
      j["style"].dump(),
      R"({"header_color":"#2E74B5","font_family":"Calibri","section_header_case":"uppercase",)"
      R"("uses_lines":true})");
  // The drawing's alignment word is element text like any other.
  EXPECT_EQ(j["raw_text"], "Jane Doe\nleft\njane@x.io\nEXPERIENCE\n---\nAcme");

  // "auto" colour, no styles entry at all, an inline picture: right.
  write_zip(p, {{"word/document.xml",
                 document_xml("<w:p><w:r><w:drawing><wp:inline/></w:drawing></w:r></w:p>" +
                              paragraph("Jane"))},
                {"word/media/image1.gif", kGif}});
  t = analyse_cv_template(p.string(), 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->contact_layout.photo_position, "right");
  EXPECT_TRUE(t->contact_layout.photo_base64.has_value());
  EXPECT_EQ(t->style.header_color, std::nullopt);
  EXPECT_EQ(t->style.font_family, std::nullopt);

  // A picture but no drawing in the body: no position.
  write_zip(p, {{"word/document.xml", document_xml(paragraph("Jane"))},
                {"word/styles.xml", R"(<w:style w:styleId="Heading1"><w:color w:val="auto"/>)"},
                {"word/media/image1.gif", kGif}});
  // The Heading1 style exists here but its colour is auto, so the result is as empty as without a
  // styles entry. The photo flag comes from the media entry and the position from the drawing in
  // the body, which is why the first is set and the second is not.
  t = analyse_cv_template(p.string(), 0);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->contact_layout.includes_photo);
  EXPECT_EQ(t->contact_layout.photo_position, std::nullopt);
  EXPECT_EQ(t->style.header_color, std::nullopt);
}

TEST(DocxPhoto, PdfTemplateHasNoDocxValues) {
  auto t = analyse_cv_template(fixture_path("docs/Resume-Matcher__john_doe.pdf"), 7);
  ASSERT_TRUE(t) << t.error();
  EXPECT_FALSE(t->contact_layout.includes_photo);
  EXPECT_EQ(t->contact_layout.photo_base64, std::nullopt);
  EXPECT_EQ(t->contact_layout.photo_position, std::nullopt);
  EXPECT_EQ(t->style.header_color, std::nullopt);
  EXPECT_EQ(t->style.font_family, std::nullopt);
  EXPECT_EQ(t->style.section_header_case, "uppercase");
  // An assertion and not an expectation, because the line after it indexes the third section.
  ASSERT_EQ(t->sections.size(), 5u);
  EXPECT_EQ(t->sections[2].title, "WORK EXPERIENCE");
}

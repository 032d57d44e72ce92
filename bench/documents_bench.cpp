// Document extraction and CV template analysis on the real fixtures: PDF text
// beside the pdftotext program on the same files (its time includes starting
// the process), DOCX text, the whole template analysis, and the photo path on a
// 12-megapixel picture. Prints results; sets no pass/fail limit.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/docx_builder.hpp"
#include "documents/cv_template.hpp"
#include "documents/extract.hpp"
#include "documents/photo.hpp"

using namespace corvane;
using corvane::testing::document_xml;
using corvane::testing::make_picture;
using corvane::testing::paragraph;
using corvane::testing::write_zip;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 15;

std::string fixture_path(const std::string& relative) {
  return std::string(CORVANE_FIXTURES) + "/" + relative;
}

// Takes the single middle sample, so an odd count gives a true median: t[7] of the default 15,
// t[2] of 5. Runs must be at least 1. The extra first call is not timed.
double median_ms(const std::function<void()>& run, int runs = kRuns) {
  run();  // warm caches and one-time set-up
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void pdftotext(const std::string& path) {
  // The quotes keep a path with spaces in one piece for the shell, and both output streams are
  // discarded so that terminal output does not enter the timing.
  std::string cmd = "pdftotext '" + path + "' - > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "pdftotext failed on %s\n", path.c_str());
}

// Looks only at the top level of the docs folder. Directory order is unspecified, so the paths are
// sorted to keep the table rows in the same order between runs.
std::vector<std::string> fixtures(const std::string& suffix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fixture_path("docs")))
    if (e.path().extension() == suffix) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main() {
  // Measures the cost of starting a shell and the program with no document to read, to be weighed
  // against the pdftotext column, which includes that cost for each file.
  double floor = median_ms([] {
    if (std::system("pdftotext -v > /dev/null 2>&1") < 0) std::fprintf(stderr, "no pdftotext\n");
  });
  fmt::print("PDF text (median of {} runs, ms); starting pdftotext alone takes {:.2f} ms\n", kRuns,
             floor);
  fmt::print("  {:<42} {:>9} {:>11} {:>7}\n", "file", "core", "pdftotext", "ratio");
  for (const auto& pdf : fixtures(".pdf")) {
    double ours = median_ms([&] { (void)extract_pdf_text(pdf); });
    double ref = median_ms([&] { pdftotext(pdf); });
    // A ratio below 1 means the core was faster than the external program: 5 ms against 20 ms
    // prints 0.25.
    fmt::print("  {:<42} {:>9.2f} {:>11.2f} {:>7.2f}\n", fs::path(pdf).filename().string(), ours,
               ref, ours / ref);
  }

  fmt::print("\nDOCX text and template analysis (median of {} runs, ms)\n", kRuns);
  fmt::print("  {:<42} {:>9} {:>9}\n", "file", "text", "analysis");
  std::vector<std::string> all = fixtures(".docx");
  for (const auto& pdf : fixtures(".pdf")) all.push_back(pdf);
  for (const auto& doc : all) {
    // PDF text was already timed in the first table, so those rows show a dash here and only their
    // analysis is measured.
    bool docx = doc.ends_with(".docx");
    double text = docx ? median_ms([&] { (void)extract_docx_text(doc); }) : 0.0;
    double analysis = median_ms([&] { (void)analyse_cv_template(doc, 0); });
    fmt::print("  {:<42} {:>9} {:>9.2f}\n", fs::path(doc).filename().string(),
               docx ? fmt::format("{:.2f}", text) : "-", analysis);
  }

  fs::path scratch = fs::temp_directory_path() / "corvane-documents-bench";
  fs::create_directories(scratch);
  // 4000 x 3000 is 12 million pixels. The encoded bytes are used twice: directly by the two photo
  // timings, and packed into the document for the analysis.
  const std::string photo = make_picture(4000, 3000, "jpeg", true);
  fs::path with_photo = scratch / "photo.docx";
  // A small document with one inline drawing, a name and a heading, so the large picture should
  // account for most of the work in its analysis.
  write_zip(with_photo, {{"word/document.xml",
                          document_xml("<w:p><w:r><w:drawing><wp:inline/></w:drawing></w:r></w:p>" +
                                       paragraph("Jane Doe") + paragraph("EXPERIENCE"))},
                         {"word/media/image1.jpeg", photo, true}});
  fmt::print("\nPhoto path, 4000 x 3000 JPEG ({} KB)\n", photo.size() / 1024);
  // Five timed runs instead of 15, as each handles the full picture. Subtracting this figure from
  // the next line gives roughly what fitting and PNG encoding cost.
  fmt::print("  decode only            {:>9.2f} ms\n",
             median_ms([&] { (void)documents::decode_image(photo); }, 5));
  fmt::print("  decode + fit + PNG     {:>9.2f} ms\n",
             median_ms([&] { (void)documents::photo_data_uri(photo); }, 5));
  fmt::print("  template analysis      {:>9.2f} ms\n",
             median_ms([&] { (void)analyse_cv_template(with_photo.string(), 0); }, 5));
  // Removes the folder with the generated document, after the last timing that reads it.
  fs::remove_all(scratch);
  return 0;
}

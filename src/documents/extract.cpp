#include "documents/extract.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include "documents/docx.hpp"
#include "documents/files.hpp"
#include "text/unicode.hpp"

namespace corvane {
namespace {

// Poppler reports damaged files on standard error by default; its findings
// reach the user as the extraction error instead.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

std::expected<std::string, std::string> extract_pdf_text(const std::string& path) {
  auto bytes = documents::read_whole_file(path, kMaxPdfBytes);
  if (!bytes) return std::unexpected("Failed to read PDF: " + bytes.error());
  const std::string failed = "Failed to extract PDF text: ";
  if (bytes->size() > static_cast<std::size_t>(INT_MAX))
    return std::unexpected(failed + "the file is too large");
  silence_poppler();
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size())));
  if (!doc) return std::unexpected(failed + "the file is not a PDF document or is damaged");
  if (doc->is_locked()) return std::unexpected(failed + "the document is protected by a password");
  std::string out;
  // Any resume ends long before this; a hostile file with millions of pages
  // would otherwise keep poppler busy and the text growing without end.
  for (int i = 0, n = std::min(doc->pages(), kMaxPdfPages); i < n; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return std::unexpected(failed + "page " + std::to_string(i + 1) + " cannot be read");
    poppler::byte_array utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    out.append(utf8.begin(), utf8.end());
  }
  // A font's text map can name code points that have no UTF-8 form (lone
  // surrogates); such bytes would make the text unstorable as JSON.
  return text::utf8_lossy(out);
}

std::expected<std::string, std::string> extract_docx_text(const std::string& path) {
  std::string error;
  auto text = read_docx_text(path, &error);
  if (!text) return std::unexpected(std::move(error));
  return std::move(*text);
}

}  // namespace corvane

/*
 * Reads the text, style values and photo of a DOCX straight from its ZIP entries and leaves the
 * XML searches to the cv_analysis functions. Each public function opens the archive anew, so they
 * share no state and need no order. Only read_docx_text reports why it failed; the others answer a
 * failure with empty values.
 */
#include "documents/docx.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "documents/cv_analysis.hpp"
#include "documents/photo.hpp"
#include "documents/zip_archive.hpp"
#include "text/unicode.hpp"

namespace corvane {

namespace {

using documents::ZipArchive;

// A named part of a DOCX as UTF-8 text; empty when the archive has no readable,
// valid part of that name.
std::string docx_part_text(const ZipArchive& zip, const std::string& name) {
  auto bytes = zip.read(name);
  // Bytes that are not UTF-8 count as a missing part; the searches then run over an empty string
  // and find nothing.
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::string();
  return std::move(*bytes);
}

}  // namespace

// error may be null and is written only on failure. A document without text is a success with an
// empty string.
std::optional<std::string> read_docx_text(const std::string& path, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<std::string> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  ZipArchive::OpenError open_error;
  auto zip = ZipArchive::open(path, &open_error);
  if (!zip)
    return fail((open_error.stage == ZipArchive::OpenStage::File
                     ? "Failed to open DOCX file: "
                     : "Failed to read DOCX archive: ") +
                open_error.text);
  ZipArchive::EntryError entry_error;
  auto xml = zip->read("word/document.xml", &entry_error);
  if (!xml)
    return fail((entry_error.stage == ZipArchive::EntryStage::Open
                     ? "Failed to find document.xml in DOCX: "
                     : "Failed to read document.xml: ") +
                entry_error.text);
  if (!text::is_valid_utf8(*xml))
    return fail("Failed to read document.xml: the part is not valid UTF-8");
  return docx_text_from_xml(*xml);
}

DocxStyleValues docx_style_values(const std::string& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return {};
  std::string styles = docx_part_text(*zip, "word/styles.xml");
  // The font is the first w:ascii value in the whole part, whichever style it belongs to; the
  // colour is tied to Heading1.
  return {extract_xml_attr(styles, "w:ascii"), header_color_from_styles(styles)};
}

DocxPhoto extract_docx_photo(const std::string& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return {};
  static constexpr std::string_view kSuffixes[] = {".png", ".jpg",  ".jpeg", ".gif",
                                                   ".bmp", ".tiff", ".webp"};
  std::optional<std::int64_t> first;
  // Ends at the first match, so the archive's entry order decides which picture is taken.
  for (std::int64_t i = 0, n = zip->entry_count(); i < n && !first; ++i) {
    std::string name = zip->entry_name(i);
    if (!name.starts_with("word/media/")) continue;
    std::string lowered = text::to_lower(name);
    bool picture = std::any_of(std::begin(kSuffixes), std::end(kSuffixes),
                               [&](std::string_view s) { return lowered.ends_with(s); });
    // A picture entry that cannot be opened is passed over, and a later one can still be chosen.
    // Once chosen, a failed read does not move on to the next.
    if (picture && zip->can_open(i)) first = i;
  }
  if (!first) return {};
  ZipArchive::EntryError error;
  auto bytes = zip->read(*first, &error);
  if (!bytes) {
    // A picture too large to inflate was found but is not decoded; any other
    // failure means it could not be read at all.
    if (error.stage == ZipArchive::EntryStage::TooLarge) return {true, std::nullopt};
    return {};
  }
  return {true, documents::photo_data_uri(*bytes)};
}

std::optional<std::string> detect_photo_position(const std::string& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return std::nullopt;
  return photo_position_from_document(docx_part_text(*zip, "word/document.xml"));
}

}  // namespace corvane

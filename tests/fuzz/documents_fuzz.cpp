// libFuzzer harness for the document analysis. CORVANE_FUZZ_TARGET picks one:
//   cv_text  the input is the text of a CV or an XML part: every text detector
//   docx     the input is a DOCX file: text, styles, photo and photo position
//   photo    the input is a picture: decode, fit to 150 x 150, PNG, data URI
// Each run also checks the properties every result must have.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "documents/cv_analysis.hpp"
#include "documents/docx.hpp"
#include "documents/photo.hpp"
#include "text/unicode.hpp"

namespace {

using namespace corvane;

// libFuzzer treats an abort as a crash and keeps the input that led to it; unlike assert, this
// also works in a build with NDEBUG.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

void check_data_uri(const std::optional<std::string>& uri) {
  if (!uri) return;
  const std::string prefix = "data:image/png;base64,";
  // Checked first so that the subtraction below cannot wrap around on a shorter string.
  check(uri->starts_with(prefix), "data URI prefix");
  // Base64 writes 4 characters for each 3 bytes and pads the last group: 70 bytes give 24 groups,
  // 96 characters.
  check((uri->size() - prefix.size()) % 4 == 0, "padded base64");
}

void fuzz_text(std::string_view in) {
  auto sections = detect_sections(in);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    check(sections[i].order == i, "section order");
    // Classifying the reported title again must give the type the section was reported with.
    check(section_type_of(sections[i].title) == sections[i].section_type, "section type");
    check(text::trim(sections[i].title) == sections[i].title, "trimmed title");
  }
  TemplateStyle style = detect_text_style(in);
  check(style.section_header_case == "uppercase" || style.section_header_case == "title_case" ||
            style.section_header_case == "normal",
        "header case");
  static const char* kOrder[] = {"name",   "email",   "phone",   "linkedin",
                                 "github", "website", "location"};
  // The first position in kOrder still allowed. For email then github it stops at 1, moves to 2,
  // stops at 4 and moves to 5; a second email, or a name not in the list, would run to 7 and fail.
  std::size_t next = 0;
  for (const auto& f : detect_contact_fields(in)) {
    while (next < 7 && f != kOrder[next]) ++next;
    check(next < 7, "fields in order, each once");
    ++next;
  }
  std::string pos = detect_name_position(in);
  check(pos == "left" || pos == "center", "name position");
  std::string paragraphs = docx_text_from_xml(in);
  check(text::trim(paragraphs) == paragraphs, "paragraph text trimmed");
  check(paragraphs.find_first_of("<>") == std::string::npos, "no angle brackets");
  if (auto colour = header_color_from_styles(in))
    check(colour->size() > 1 && (*colour)[0] == '#', "colour");
  if (auto font = extract_xml_attr(in, "w:ascii")) check(!font->empty(), "font");
  auto photo = photo_position_from_document(in);
  check(!photo || *photo == "left" || *photo == "right", "photo position");
  std::string lowered = text::to_lower(in);
  check(text::to_lower(lowered) == lowered, "lower-casing is idempotent");
}

std::string scratch_file() {
  // Created once per process and reused by later runs; mkstemp picks a unique name, so parallel
  // fuzzing processes do not overwrite each other's input.
  static std::string path = [] {
    char tmpl[] = "/tmp/corvane-docx-fuzz-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  return path;
}

void fuzz_docx(std::string_view in) {
  const std::string path = scratch_file();
  // Truncates the file, so a shorter input leaves no bytes of the previous one behind.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(in.data(), 1, in.size(), f);
  // Closing flushes the buffered bytes, which the readers below need because they are given the
  // path.
  std::fclose(f);
  std::string error;
  auto content = read_docx_text(path, &error);
  check(content || !error.empty(), "a failure has its text");
  if (content) check(text::is_valid_utf8(*content), "UTF-8 text");
  // The result is dropped; this call is here to exercise the parser on the same file.
  docx_style_values(path);
  DocxPhoto photo = extract_docx_photo(path);
  // This holds one way: a photo may be found without a data URI, but a data URI without a found
  // photo fails.
  check(photo.found || !photo.data_uri, "no photo without a picture");
  check_data_uri(photo.data_uri);
  auto pos = detect_photo_position(path);
  check(!pos || *pos == "left" || *pos == "right", "photo position");
}

void fuzz_photo(std::string_view in) {
  auto uri = documents::photo_data_uri(in);
  check_data_uri(uri);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read once per process. An unset variable selects cv_text, and an unknown value also ends in
  // fuzz_text through the last branch.
  static const std::string target = [] {
    const char* t = std::getenv("CORVANE_FUZZ_TARGET");
    return std::string(t ? t : "cv_text");
  }();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (target == "docx")
    fuzz_docx(in);
  else if (target == "photo")
    fuzz_photo(in);
  else
    fuzz_text(in);
  return 0;
}

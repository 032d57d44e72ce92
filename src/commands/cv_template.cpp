#include "commands/cv_template.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>

#include "documents/files.hpp"
#include "shell/app.hpp"
#include "text/unicode.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kBlankText =
    "Could not extract text from the file. The file may be empty or image-based.";

// Poppler reports damaged files on standard error by default; its findings
// reach the user as the extraction error instead.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  });
}

std::uint64_t seconds_since_epoch() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

ordered_json optional_string(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

ordered_json to_json(const CVTemplate& t) {
  ordered_json sections = ordered_json::array();
  for (const auto& s : t.sections)
    sections.push_back(ordered_json{{"section_type", s.section_type},
                                    {"title", s.title},
                                    {"order", s.order}});
  const ContactLayout& c = t.contact_layout;
  ordered_json contact{{"name_position", c.name_position},
                       {"includes_photo", c.includes_photo},
                       {"photo_base64", optional_string(c.photo_base64)},
                       {"photo_position", optional_string(c.photo_position)},
                       {"fields", c.fields}};
  ordered_json style{{"header_color", optional_string(t.style.header_color)},
                     {"font_family", optional_string(t.style.font_family)},
                     {"section_header_case", t.style.section_header_case},
                     {"uses_lines", t.style.uses_lines}};
  return ordered_json{{"file_name", t.file_name},   {"uploaded_at", t.uploaded_at},
                      {"sections", sections},       {"contact_layout", contact},
                      {"style", style},             {"raw_text", t.raw_text}};
}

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
  if (!text) return std::unexpected(error);
  return std::move(*text);
}

TemplateStyle detect_style(std::string_view content, const std::optional<std::string>& docx_path) {
  TemplateStyle style = detect_text_style(content);
  if (docx_path) {
    DocxStyleValues values = docx_style_values(*docx_path);
    style.font_family = std::move(values.font_family);
    style.header_color = std::move(values.header_color);
  }
  return style;
}

std::expected<CVTemplate, std::string> analyse_cv_template(const std::string& path,
                                                          std::uint64_t now) {
  CVTemplate t;
  t.file_name = text::last_path_component(path).value_or("template");
  const std::string lowered = text::to_lower(path);
  const bool docx = !lowered.ends_with(".pdf") && lowered.ends_with(".docx");
  std::expected<std::string, std::string> content;
  if (lowered.ends_with(".pdf"))
    content = extract_pdf_text(path);
  else if (docx)
    content = extract_docx_text(path);
  else
    return std::unexpected(
        "Unsupported file format. Please use PDF or DOCX files for CV templates.");
  if (!content) return std::unexpected(content.error());
  if (text::trim(*content).empty()) return std::unexpected(kBlankText);

  ContactLayout& contact = t.contact_layout;
  if (docx) {
    DocxPhoto photo = extract_docx_photo(path);
    contact.includes_photo = photo.found;
    contact.photo_base64 = std::move(photo.data_uri);
    if (photo.found) contact.photo_position = detect_photo_position(path);
  }
  t.sections = detect_sections(*content);
  t.style = detect_style(*content, docx ? std::optional<std::string>(path) : std::nullopt);
  contact.fields = detect_contact_fields(*content);
  contact.name_position = detect_name_position(*content);
  t.uploaded_at = now;
  t.raw_text = std::move(*content);
  return t;
}

std::expected<void, std::string> persist_cv_template(Store& store, const std::string& json_text,
                                                     const std::string& file_name) {
  return store.update([&](json& data) {
    data["cv_template"] = json_text;
    data["cv_template_file_name"] = file_name;
  });
}

std::optional<std::string> load_cv_template_from_store(Store& store) {
  return store.get_string("cv_template");
}

std::expected<void, std::string> clear_persisted_cv_template(Store& store) {
  return store.update([](json& data) {
    data.erase("cv_template");
    data.erase("cv_template_file_name");
  });
}

void bind_cv_template_commands(Switchboard& sb) {
  sb.bind("upload_cv_template", [](const Args& args, CommandContext& ctx) -> CommandResult {
    auto analysed = analyse_cv_template(args.str("filePath"), seconds_since_epoch());
    if (!analysed) return std::unexpected(analysed.error());
    std::string json_text;
    try {
      json_text = to_json(*analysed).dump();
    } catch (const json::exception& e) {
      return std::unexpected(std::string("Failed to serialize template: ") + e.what());
    }
    ctx.state.cv_template.set(json_text);
    if (auto r = persist_cv_template(ctx.app.store(), json_text, analysed->file_name); !r)
      return std::unexpected(r.error());
    return json(json_text);
  });
  sb.bind("get_cv_template", [](const Args&, CommandContext& ctx) -> CommandResult {
    auto stored = load_cv_template_from_store(ctx.app.store());
    return stored ? json(*stored) : json(nullptr);
  });
  sb.bind("clear_cv_template", [](const Args&, CommandContext& ctx) -> CommandResult {
    ctx.state.cv_template.set(std::nullopt);
    if (auto r = clear_persisted_cv_template(ctx.app.store()); !r)
      return std::unexpected(r.error());
    return json(nullptr);
  });
}

}  // namespace corvane

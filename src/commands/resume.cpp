#include "commands/resume.hpp"

#include "commands/cv_template.hpp"
#include "documents/files.hpp"
#include "text/unicode.hpp"
#include "shell/app.hpp"

namespace corvane {

using nlohmann::json;

std::expected<std::string, std::string> read_resume_file(const std::string& path) {
  const std::string lowered = text::to_lower(path);
  if (lowered.ends_with(".pdf")) return extract_pdf_text(path);
  if (lowered.ends_with(".docx")) return extract_docx_text(path);
  if (!lowered.ends_with(".txt"))
    return std::unexpected("Unsupported file format. Please use PDF, DOCX, or TXT files.");
  auto bytes = documents::read_whole_file(path);
  if (!bytes) return std::unexpected("Failed to read file: " + bytes.error());
  if (!text::is_valid_utf8(*bytes))
    return std::unexpected("Failed to read file: the file is not valid UTF-8 text");
  return std::move(*bytes);
}

std::expected<void, std::string> persist_resume(Store& store, const std::string& text,
                                                const std::string& file_name) {
  return store.update([&](json& data) {
    data["resume_text"] = text;
    data["resume_file_name"] = file_name;
  });
}

std::optional<std::string> load_resume_from_store(Store& store) {
  return store.get_string("resume_text");
}

std::optional<std::string> load_resume_file_name(Store& store) {
  return store.get_string("resume_file_name");
}

std::expected<void, std::string> clear_persisted_resume(Store& store) {
  return store.update([](json& data) {
    data.erase("resume_text");
    data.erase("resume_file_name");
  });
}

void bind_resume_commands(Switchboard& sb) {
  sb.bind("upload_resume", [](const Args& args, CommandContext& ctx) -> CommandResult {
    const std::string& path = args.str("filePath");
    auto content = read_resume_file(path);
    if (!content) return std::unexpected(content.error());
    if (text::trim(*content).empty())
      return std::unexpected(
          "Could not extract text from the file. The file may be empty or image-based.");
    ctx.state.resume.set(*content);
    std::string file_name = text::last_path_component(path).value_or("resume");
    if (auto r = persist_resume(ctx.app.store(), *content, file_name); !r)
      return std::unexpected(r.error());
    return json(std::move(*content));
  });
  sb.bind("get_resume_text", [](const Args&, CommandContext& ctx) -> CommandResult {
    auto text = ctx.state.resume.get();
    return text ? json(std::move(*text)) : json(nullptr);
  });
  sb.bind("save_resume_text", [](const Args& args, CommandContext& ctx) -> CommandResult {
    const std::string& content = args.str("text");
    ctx.state.resume.set(content);
    if (auto r = persist_resume(ctx.app.store(), content, args.str("fileName")); !r)
      return std::unexpected(r.error());
    return json(nullptr);
  });
  sb.bind("clear_resume_text", [](const Args&, CommandContext& ctx) -> CommandResult {
    ctx.state.resume.set(std::nullopt);
    if (auto r = clear_persisted_resume(ctx.app.store()); !r) return std::unexpected(r.error());
    return json(nullptr);
  });
  sb.bind("get_resume_file_name", [](const Args&, CommandContext& ctx) -> CommandResult {
    auto name = load_resume_file_name(ctx.app.store());
    return name ? json(std::move(*name)) : json(nullptr);
  });
}

}  // namespace corvane

/*
 * Keeps the resume text in two places: the in-memory slot, which the text is read back from, and
 * the store, which also holds the file name. Upload and save both set the slot first and then
 * write the store, so a failed write is reported while the new text is already in use for this
 * session.
 */
#include "commands/resume.hpp"

#include "app/app.hpp"
#include "commands/stored_document.hpp"
#include "documents/files.hpp"
#include "documents/resume.hpp"
#include "text/unicode.hpp"

namespace corvane {

using nlohmann::json;

std::vector<Command> resume_commands() {
  using enum ArgType;
  return {
      {"upload_resume",
       {{"filePath", String}},
       [](const Args& args, CommandContext& ctx) -> CommandResult {
         const std::string& path = args.str("filePath");
         // The path has to pass this check before the file is opened.
         if (auto chosen = ctx.app.check_chosen(path, FileUse::Read); !chosen)
           return std::unexpected(chosen.error());
         auto content = read_resume_file(path);
         if (!content) return std::unexpected(content.error());
         // A file that yields only whitespace is refused here, before the slot or the store is
         // touched, so the previous resume survives.
         if (text::trim(*content).empty()) return std::unexpected(documents::kNoTextInFile);
         ctx.state.resume.set(*content);
         // A path with no last component still gets a name, "resume".
         std::string file_name = text::last_path_component(path).value_or("resume");
         if (auto r = kStoredResume.save(ctx.app.store(), *content, file_name); !r)
           return std::unexpected(r.error());
         return json(std::move(*content));
       }},
      {"get_resume_text",
       {},
       [](const Args&, CommandContext& ctx) -> CommandResult {
         auto text = ctx.state.resume.get();
         return text ? json(std::move(*text)) : json(nullptr);
       }},
      {"save_resume_text",
       {{"text", String}, {"fileName", String}},
       [](const Args& args, CommandContext& ctx) -> CommandResult {
         const std::string& content = args.str("text");
         ctx.state.resume.set(content);
         if (auto r = kStoredResume.save(ctx.app.store(), content, args.str("fileName")); !r)
           return std::unexpected(r.error());
         return json(nullptr);
       }},
      {"clear_resume_text",
       {},
       [](const Args&, CommandContext& ctx) -> CommandResult {
         // An empty optional, not an empty string, so get_resume_text answers null afterwards.
         ctx.state.resume.set(std::nullopt);
         if (auto r = kStoredResume.clear(ctx.app.store()); !r) return std::unexpected(r.error());
         return json(nullptr);
       }},
      {"get_resume_file_name",
       {},
       [](const Args&, CommandContext& ctx) -> CommandResult {
         // The slot holds only the text, so the name comes from the store; null when it has none.
         auto name = kStoredResume.file_name(ctx.app.store());
         return name ? json(std::move(*name)) : json(nullptr);
       }},
  };
}

}  // namespace corvane

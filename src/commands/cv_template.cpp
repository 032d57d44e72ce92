/*
 * Analyses an uploaded CV template and keeps the result in the store as JSON text, next to its
 * file name. The upload checks the path, analyses, serialises and only then saves, so a failure
 * before the save leaves the earlier template in place. Reading and clearing go straight to the
 * store, with no copy in memory.
 */
#include "commands/cv_template.hpp"

#include <chrono>

#include "app/app.hpp"
#include "commands/stored_document.hpp"
#include "documents/cv_template.hpp"

namespace corvane {
namespace {

using nlohmann::json;

std::uint64_t seconds_since_epoch() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // number; it becomes 0 instead.
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

std::vector<Command> cv_template_commands() {
  using enum ArgType;
  return {
      {"upload_cv_template",
       {{"filePath", String}},
       [](const Args& args, CommandContext& ctx) -> CommandResult {
         const std::string& path = args.str("filePath");
         if (auto chosen = ctx.app.check_chosen(path, FileUse::Read); !chosen)
           return std::unexpected(chosen.error());
         auto analysed = analyse_cv_template(path, seconds_since_epoch());
         if (!analysed) return std::unexpected(analysed.error());
         std::string json_text;
         try {
           // dump() throws on text that is not valid UTF-8, which extracted document text could
           // contain.
           json_text = to_json(*analysed).dump();
         } catch (const json::exception& e) {
           return std::unexpected(std::string("Failed to serialize template: ") + e.what());
         }
         if (auto r = kStoredCvTemplate.save(ctx.app.store(), json_text, analysed->file_name); !r)
           return std::unexpected(r.error());
         // The reply is a JSON string holding the serialised record, not an object, the same form
         // get_cv_template returns.
         return json(json_text);
       }},
      {"get_cv_template",
       {},
       [](const Args&, CommandContext& ctx) -> CommandResult {
         auto stored = kStoredCvTemplate.text(ctx.app.store());
         return stored ? json(*stored) : json(nullptr);
       }},
      {"clear_cv_template",
       {},
       [](const Args&, CommandContext& ctx) -> CommandResult {
         if (auto r = kStoredCvTemplate.clear(ctx.app.store()); !r)
           return std::unexpected(r.error());
         return json(nullptr);
       }},
  };
}

}  // namespace corvane

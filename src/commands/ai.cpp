/*
 * Four commands that put a question or a recording to the AI services and hand back the text or
 * the error. The two interview questions go through ask_coach, which adds the resume to the system
 * prompt; the standalone prompt brings its own, and transcription takes only audio and settings.
 * Each body works on a copy of the settings taken at its start, so a save made meanwhile affects
 * the next call, not this one.
 */
#include "commands/ai.hpp"

#include "ai/context.hpp"
#include "ai/send_to_ai.hpp"
#include "ai/transcribe.hpp"

namespace corvane {
namespace {

CommandResult to_result(std::expected<std::string, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return nlohmann::json(std::move(*r));
}

// The interview assistant's question. Each slot is copied under its own lock, one
// after the other, and no lock is held while the request runs.
CommandResult ask_coach(const Args& args, CommandContext& ctx, bool web_search,
                        const ai::History& history = {}) {
  const AppSettings settings = ctx.state.settings.get();
  const std::optional<std::string> resume = ctx.state.resume.get();
  // The resume may be absent; the prompt is built either way, so a question can be asked before
  // any upload.
  const std::string prompt = ai::build_system_prompt(resume);
  return to_result(ai::send_to_ai(args.opt_str("screenshot"), model_id(settings), prompt,
                                  args.str("message"), settings, args.channel("onToken"),
                                  web_search, history));
}

}  // namespace

std::vector<Command> ai_commands() {
  using enum ArgType;
  const std::vector<ArgSpec> question = {
      {"message", String}, {"screenshot", OptString}, {"onToken", Channel}};
  // Only send_message declares a history; the search variant keeps the three shared arguments and
  // runs with the empty default.
  std::vector<ArgSpec> conversation = question;
  conversation.push_back({"history", History});
  return {
      {"send_message", conversation,
       [](const Args& args, CommandContext& ctx) {
         return ask_coach(args, ctx, false, args.history("history"));
       }},
      {"send_message_with_search", question,
       [](const Args& args, CommandContext& ctx) { return ask_coach(args, ctx, true); }},
      {"send_standalone_prompt",
       {{"message", String}, {"systemPrompt", String}, {"onToken", Channel}},
       [](const Args& args, CommandContext& ctx) -> CommandResult {
         const AppSettings settings = ctx.state.settings.get();
         // No screenshot, no web search and no history: the caller's system prompt replaces the
         // built one, and the resume slot is not read.
         return to_result(ai::send_to_ai(std::nullopt, model_id(settings), args.str("systemPrompt"),
                                         args.str("message"), settings, args.channel("onToken"),
                                         false));
       }},
      {"transcribe_audio",
       {{"audioBase64", String}},
       [](const Args& args, CommandContext& ctx) -> CommandResult {
         const AppSettings settings = ctx.state.settings.get();
         // There is no channel here, so the transcript arrives only as the command's result.
         return to_result(ai::transcribe(args.str("audioBase64"), settings));
       }},
  };
}

}  // namespace corvane

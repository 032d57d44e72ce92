// Dictation for the page: the "speech_*" host operations over the speech service.
// One microphone session for the whole app at a time; its results, errors and end
// go as events to the window that started it, and nowhere else.
#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

class Host;
class PageReply;

// Answers `op` when it is one of the speech operations; false for any other name.
bool speech_shell_op(Host& host, const std::string& window, const std::string& op,
                     const nlohmann::json& args, const std::shared_ptr<PageReply>& reply);

// The window has gone: its session, if any, releases the microphone unheard.
void release_speech(const std::string& window);
// Process exit: the microphone is released before the audio server notices.
void release_all_speech();

}  // namespace corvane

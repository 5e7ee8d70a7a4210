/*
 * Stands in for the desktop without showing anything: requests are logged in asked and answered
 * from queues filled beforehand. Where a request has a hook, it runs after the logging and before
 * the answer is taken, so a hook can inspect the request or still queue its answer. An empty queue
 * gives a fixed fallback, so a script needs to list only the answers that matter to it.
 */
#include "ui/scripted_desktop.h"

#include <utility>

namespace kelvaro {

namespace {

// A 1 x 1 grey PNG: enough for code that only checks that a picture file exists and is a PNG.
constexpr unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B,
    0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x00, 0x00, 0x00,
    0x82, 0x00, 0x81, 0x77, 0xCD, 0x72, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
    0x42, 0x60, 0x82};

// Uses up one answer per call, oldest first. With confirmAnswers holding just 0, the first
// confirmPopup() returns 0 and later ones the fallback 1.
template <class T>
T take(std::deque<T>& queue, T fallback)
{
    if (queue.empty()) return fallback;
    T v = std::move(queue.front());
    queue.pop_front();
    return v;
}

}  // namespace

void ScriptedDesktop::messagePopup(const std::string& title, const std::string& text)
{
    asked.push_back({Kind::Message, title, text, {}, {}, 0});
    if (onMessage) onMessage(title);
}

// noByDefault is only recorded; it does not change the fallback, which is 1 either way.
int ScriptedDesktop::confirmPopup(const std::string& title, const std::string& text, bool noByDefault)
{
    asked.push_back({Kind::Confirm, title, text, {}, {}, 0, noByDefault});
    if (onConfirm) onConfirm(title);
    return take(confirmAnswers, 1);
}

std::optional<std::string> ScriptedDesktop::fileSelectPopup(const FileDialogRequest& request)
{
    asked.push_back({Kind::FileDialog, request.title, "", request, {}, 0});
    return take(fileAnswers, std::optional<std::string>{});
}

// The log's text field holds the initial value here, not the prompt, which is dropped.
std::optional<std::string> ScriptedDesktop::textPopup(const std::string& title, const std::string&,
                                                      const std::string& initial)
{
    asked.push_back({Kind::Text, title, initial, {}, {}, 0});
    return take(textAnswers, std::optional<std::string>{});
}

std::optional<std::string> ScriptedDesktop::secretPopup(const std::string& title, const std::string& text)
{
    asked.push_back({Kind::Secret, title, text, {}, {}, 0});
    return take(secretAnswers, std::optional<std::string>{});
}

std::optional<std::string> ScriptedDesktop::reasonPopup(const std::string& title, const std::string& text,
                                                        const std::vector<std::string>& reasons)
{
    Asked a{Kind::Reason, title, text, {}, {}, 0};
    a.reasons = reasons;
    asked.push_back(std::move(a));
    return take(reasonAnswers, std::optional<std::string>{});
}

// A queued false gives an empty string in place of a picture; true, or an empty queue, gives the
// PNG bytes.
std::string ScriptedDesktop::panelPicture(int panel)
{
    asked.push_back({Kind::Picture, "", "", {}, {}, panel});
    if (onPicture) onPicture();
    if (!take(pictureAnswers, true)) return {};
    // The length is passed because the data has zero bytes in it, and a plain C string would end
    // at the first.
    return std::string(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng);
}

int ScriptedDesktop::printPanel(int panel, const PrintRequest& request)
{
    asked.push_back({Kind::Print, "", "", {}, request, panel});
    if (onPrint) onPrint();
    return take(printAnswers, 1);
}

bool ScriptedDesktop::openDocument(const std::string& path)
{
    asked.push_back({Kind::OpenDocument, "", path, {}, {}, 0});
    return take(openAnswers, true);
}

// Returns copies in the order the requests came, so the result stays valid while asked goes on
// growing.
std::vector<ScriptedDesktop::Asked> ScriptedDesktop::askedOf(Kind kind) const
{
    std::vector<Asked> out;
    for (const Asked& a : asked)
        if (a.kind == kind) out.push_back(a);
    return out;
}

}  // namespace kelvaro

// A desktop for tests and the benchmark: answers from queues and records what was asked.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/desktop.h"

namespace kelvaro {

class ScriptedDesktop final : public DesktopServices {
public:
    enum class Kind { Message, Confirm, FileDialog, Picture, Print, OpenDocument, Text, Reason, Secret };
    struct Asked {
        Kind kind;
        std::string title;                 // popups and file dialogs
        std::string text;                  // popup text; the path for documents; a text popup's initial text
        FileDialogRequest dialog;          // file dialogs
        PrintRequest print;                // printing
        int panel = 0;                     // pictures and printing
        bool noByDefault = false;          // confirmations: Enter answers No
        std::vector<std::string> reasons = {};   // reason popups: the reasons offered
    };

    // Answers, taken in order; when a queue runs dry: confirm 1, file dialog cancel,
    // picture true (the bytes of a small valid PNG), print 1, open document true, text cancel.
    std::deque<int> confirmAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<bool> pictureAnswers;
    std::deque<int> printAnswers;
    std::deque<bool> openAnswers;
    std::deque<std::optional<std::string>> textAnswers;
    std::deque<std::optional<std::string>> reasonAnswers;   // dry: cancel
    std::deque<std::optional<std::string>> secretAnswers;   // dry: cancel; never kept in `asked`

    std::vector<Asked> asked;
    int beeps = 0;
    // Called with each message popup before it is answered: the operator doing what the
    // popup tells, for instance moving a probe on the simulated bench.
    std::function<void(const std::string& title)> onMessage;
    // Likewise with each confirmation, before it is answered.
    std::function<void(const std::string& title)> onConfirm;
    // Called when a picture is taken or a panel printed, before it is answered: a look at the
    // panel as the picture or the printout shows it.
    std::function<void()> onPicture;
    std::function<void()> onPrint;

    void messagePopup(const std::string& title, const std::string& text) override;
    int confirmPopup(const std::string& title, const std::string& text, bool noByDefault) override;
    std::optional<std::string> fileSelectPopup(const FileDialogRequest& request) override;
    std::optional<std::string> textPopup(const std::string& title, const std::string& text,
                                         const std::string& initial) override;
    std::optional<std::string> reasonPopup(const std::string& title, const std::string& text,
                                           const std::vector<std::string>& reasons) override;
    std::optional<std::string> secretPopup(const std::string& title, const std::string& text) override;
    std::string panelPicture(int panel) override;
    int printPanel(int panel, const PrintRequest& request) override;
    bool openDocument(const std::string& path) override;
    void beep() override { ++beeps; }

    // What was asked of one kind, in order.
    std::vector<Asked> askedOf(Kind kind) const;
};

}  // namespace kelvaro

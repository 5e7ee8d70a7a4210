// Desktop services for a program whose window is made after it: the program needs its services
// when it is made, and the window that provides them shows the program's panels. Calls go to
// the window's services once they are there; before that a message goes to stderr and every
// question is answered no.
#pragma once

#include <cstdio>

#include "ui/desktop.h"

namespace kelvaro {

class LateDesktop final : public DesktopServices {
public:
    DesktopServices* target = nullptr;

    void messagePopup(const std::string& title, const std::string& text) override
    {
        if (target) target->messagePopup(title, text);
        else std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    int confirmPopup(const std::string& title, const std::string& text, bool noByDefault) override
    {
        return target ? target->confirmPopup(title, text, noByDefault) : 0;
    }
    std::optional<std::string> fileSelectPopup(const FileDialogRequest& request) override
    {
        return target ? target->fileSelectPopup(request) : std::nullopt;
    }
    std::optional<std::string> textPopup(const std::string& title, const std::string& text,
                                         const std::string& initial) override
    {
        return target ? target->textPopup(title, text, initial) : std::nullopt;
    }
    std::optional<std::string> secretPopup(const std::string& title, const std::string& text) override
    {
        return target ? target->secretPopup(title, text) : std::nullopt;
    }
    std::optional<std::string> reasonPopup(const std::string& title, const std::string& text,
                                           const std::vector<std::string>& reasons) override
    {
        return target ? target->reasonPopup(title, text, reasons) : std::nullopt;
    }
    std::string panelPicture(int panel) override { return target ? target->panelPicture(panel) : std::string(); }
    int printPanel(int panel, const PrintRequest& request) override
    {
        return target ? target->printPanel(panel, request) : -1;
    }
    bool openDocument(const std::string& path) override { return target && target->openDocument(path); }
    void beep() override
    {
        if (target) target->beep();
    }
};

}  // namespace kelvaro

// The desktop services for real: Qt message boxes, the file dialog, pictures and printouts of
// panels, and opening documents in the desktop's default application.
#pragma once

#include <QImage>

#include <memory>
#include <mutex>

#include "ui/desktop.h"

class QObject;
class QWidget;

namespace kelvaro {

class QtMainWindow;

class QtDesktop final : public DesktopServices {
public:
    explicit QtDesktop(QtMainWindow& window);

    void messagePopup(const std::string& title, const std::string& text) override;
    int confirmPopup(const std::string& title, const std::string& text, bool noByDefault) override;
    std::optional<std::string> fileSelectPopup(const FileDialogRequest& request) override;
    std::optional<std::string> secretPopup(const std::string& title, const std::string& text) override;
    std::optional<std::string> textPopup(const std::string& title, const std::string& text,
                                         const std::string& initial) override;
    std::optional<std::string> reasonPopup(const std::string& title, const std::string& text,
                                           const std::vector<std::string>& reasons) override;
    std::string panelPicture(int panel) override;
    int printPanel(int panel, const PrintRequest& request) override;
    bool openDocument(const std::string& path) override;
    void beep() override;

    // The panel as it looks now, at the given scale (a null image when there is no such panel).
    QImage panelImage(int panel, double scale = 1.0);

private:
    // A line asked for while a board is worked (the next board's ID) goes over the panel's
    // bottom strip, its fields and message log: never over the graph, where the judged
    // stretch of the trace is, nor over the verdict.
    void placeOverBottomStrip(QWidget& dialog);

    QtMainWindow& window_;
};

// Wakes the GUI thread when another thread hands a call to the Desktop: posts a queued
// serveRequests() to the event loop of the context object's thread. Make it after the
// Desktop and let it go before; from then on nothing is posted.
class QtDesktopPump {
public:
    QtDesktopPump(Desktop& desktop, QObject* guiContext);
    ~QtDesktopPump();
    QtDesktopPump(const QtDesktopPump&) = delete;
    QtDesktopPump& operator=(const QtDesktopPump&) = delete;

private:
    struct Link {
        std::mutex mutex;
        Desktop* desktop = nullptr;
        QObject* context = nullptr;
    };
    Desktop& desktop_;
    std::shared_ptr<Link> link_;
};

}  // namespace kelvaro

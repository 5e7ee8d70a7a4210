// A program's real window: the main window on its UI model, the real desktop services behind
// the program's late-bound ones, the pump that serves what the tick asks of the desktop, and
// the one that logs a waiting LOG's reading once it has been acquired.
#pragma once

#include <QObject>
#include <QTimer>

#include "program/hands_free.h"
#include "program/log_request.h"
#include "program/program.h"
#include "ui/late_desktop.h"
#include "ui/qt/qt_desktop.h"
#include "ui/qt/qt_main_window.h"

namespace kelvaro {

// Logs a waiting LOG's reading from the event loop: each time the window has caught up with a
// changed model (an acquisition among others), and again every 20 ms while the GUI thread was
// busy then (inside a callback or a popup).
class QtLogPump {
public:
    QtLogPump(Program& p, QtMainWindow& window) : p_(p), window_(window)
    {
        retry_.setSingleShot(true);
        retry_.setInterval(20);
        QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { serve(); });
        window.setAfterSync([this] { serve(); });
    }
    ~QtLogPump() { window_.setAfterSync(nullptr); }
    QtLogPump(const QtLogPump&) = delete;
    QtLogPump& operator=(const QtLogPump&) = delete;

private:
    void serve()
    {
        if (!p_.state.session.logWait.pending && !handsFreeLogWaits(p_)) return;
        if (p_.ui.callbacksRunning() > 0 || p_.desktop.showingPopup()) {
            if (!retry_.isActive()) retry_.start();
            return;
        }
        serveLogRequest(p_);
        serveHandsFree(p_);
    }

    Program& p_;
    QtMainWindow& window_;
    QTimer retry_;
};

struct QtProgramWindow {
    // The program's panels must be loaded; services are the ones the program was made with.
    QtProgramWindow(Program& p, LateDesktop& services)
        : window(p.ui), desktop(window), pump(p.desktop, &window), logPump(p, window)
    {
        services.target = &desktop;
    }

    QtMainWindow window;
    QtDesktop desktop;
    QtDesktopPump pump;
    QtLogPump logPump;
};

}  // namespace kelvaro

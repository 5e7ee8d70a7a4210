// A program's real window: the main window on its UI model, the real desktop services behind
// the program's late-bound ones, and the pump that serves what the tick asks of the desktop.
#pragma once

#include "core/program.h"
#include "ui/late_desktop.h"
#include "ui/qt/qt_desktop.h"
#include "ui/qt/qt_main_window.h"

namespace kelvaro {

struct QtProgramWindow {
    // The program's panels must be loaded; services are the ones the program was made with.
    QtProgramWindow(Program& p, LateDesktop& services) : window(p.ui), desktop(window), pump(p.desktop, &window)
    {
        services.target = &desktop;
    }

    QtMainWindow window;
    QtDesktop desktop;
    QtDesktopPump pump;
};

}  // namespace kelvaro

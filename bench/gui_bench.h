// The measurements in the real window share one QApplication, made when the first needs it.
#pragma once

namespace kelvaro::bench {

// Makes the QApplication (on the offscreen platform unless QT_QPA_PLATFORM says otherwise),
// once.
void makeGuiApplication();

// Ends the QApplication, if one was made; before the process's own end, which is too late for it.
void closeGuiApplication();

}  // namespace kelvaro::bench

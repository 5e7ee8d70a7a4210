// The measurements in the real window share one QApplication, made when the first needs it.
#pragma once

namespace kelvaro::bench {

// Ends the QApplication, if one was made; before the process's own end, which is too late for it.
void closeGuiApplication();

}  // namespace kelvaro::bench

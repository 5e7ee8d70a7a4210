// Turns SIGINT and SIGTERM into a call on the GUI thread: the handler only writes a byte to a
// socket pair, and a notifier on the GUI thread's event loop reads it and calls back.
#pragma once

#include <functional>

class QSocketNotifier;

namespace kelvaro {

// Installs the handlers and unblocks both signals (a parent may have blocked them): the first
// thing main does, so that no signal takes the process down by its default action. A signal
// that arrives before the bridge exists waits in the socket pair for it.
void installStopSignals();
// Whether SIGINT or SIGTERM has arrived since; safe to ask from any thread.
bool stopSignalArrived();

class QtSignalBridge {
public:
    // Installs the handlers too, if that has not been done.
    explicit QtSignalBridge(std::function<void()> onSignal);
    // The handlers stay: a late signal is taken in and left unanswered, as the program ends.
    ~QtSignalBridge();
    QtSignalBridge(const QtSignalBridge&) = delete;
    QtSignalBridge& operator=(const QtSignalBridge&) = delete;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kelvaro

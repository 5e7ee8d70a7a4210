// Turns SIGINT and SIGTERM into a call on the GUI thread: the handler only writes a byte to a
// socket pair, and a notifier on the GUI thread's event loop reads it and calls back.
#pragma once

#include <functional>

class QSocketNotifier;

namespace kelvaro {

class QtSignalBridge {
public:
    explicit QtSignalBridge(std::function<void()> onSignal);
    ~QtSignalBridge();
    QtSignalBridge(const QtSignalBridge&) = delete;
    QtSignalBridge& operator=(const QtSignalBridge&) = delete;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kelvaro

#include "ui/qt/qt_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvaro {

namespace {

int signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a pending wake-up.
    [[maybe_unused]] const ssize_t n = ::write(signalFds[0], &byte, 1);
}

}  // namespace

QtSignalBridge::QtSignalBridge(std::function<void()> callback) : onSignal_(std::move(callback))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalFds) != 0) return;
    notifier_ = new QSocketNotifier(signalFds[1], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
        char buffer[16];
        while (::read(signalFds[1], buffer, sizeof buffer) > 0) {
        }
        if (onSignal_) onSignal_();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QtSignalBridge::~QtSignalBridge()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete notifier_;
    for (int& fd : signalFds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace kelvaro

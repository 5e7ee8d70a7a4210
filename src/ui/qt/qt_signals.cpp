/*
 * Carries a stop signal out of the handler by two routes: an atomic flag that can be polled, and a
 * byte that wakes the notifier's event loop, where ordinary code may run.
 */
#include "ui/qt/qt_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvaro {

namespace {

// The handler writes to [0] and the bridge reads from [1]; -1 means not set up yet.
int signalFds[2] = {-1, -1};
std::atomic<bool> stopArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onSignal(int)
{
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    stopArrived.store(true);
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a pending wake-up.
    [[maybe_unused]] const ssize_t n = ::write(signalFds[0], &byte, 1);
    errno = saved;
}

}  // namespace

void installStopSignals()
{
    if (signalFds[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalFds) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Unblocked only after the handlers are in place, so a signal already pending reaches them.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

bool stopSignalArrived() { return stopArrived.load(); }

QtSignalBridge::QtSignalBridge(std::function<void()> callback) : onSignal_(std::move(callback))
{
    installStopSignals();
    if (signalFds[1] < 0) return;
    notifier_ = new QSocketNotifier(signalFds[1], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
        char buffer[16];
        // Empties the non-blocking socket until read() fails, so several queued signals give one
        // callback.
        while (::read(signalFds[1], buffer, sizeof buffer) > 0) {
        }
        if (onSignal_) onSignal_();
    });
}

QtSignalBridge::~QtSignalBridge()
{
    delete notifier_;
}

}  // namespace kelvaro

/*
 * Brings desktop calls made on any thread to the GUI thread and their answers back. Each wrapper
 * goes through answer(), which calls directly on the GUI thread and otherwise uses runOnGui() to
 * queue a request and sleep until serveRequests() has run it. One mutex guards the queue, the
 * requests' flags and shutDown_, and one condition variable signals both new requests and finished
 * ones.
 */
#include "ui/desktop.h"

#include <chrono>

namespace kelvaro {

Desktop::Desktop(DesktopServices& services) : services_(services), guiThread_(std::this_thread::get_id()) {}

Desktop::~Desktop() { shutDown(); }

bool Desktop::runOnGui(const std::function<void()>& task)
{
    // The request lives on this stack and the queue holds only its address, so this function must
    // not return while the address is queued or the task is running.
    Request request{task};
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return false;
        queue_.push_back(&request);
        // Copied under the lock and called after it, so the wake function may itself use methods
        // that take mutex_.
        wake = wake_;
    }
    changed_.notify_all();
    if (wake) wake();
    std::unique_lock lock(mutex_);
    // Once the GUI thread has taken the request it runs to its end, shut down or not.
    changed_.wait(lock, [&] { return request.done || (shutDown_ && !request.taken); });
    if (!request.done) {
        // Still queued at shut-down: the address is taken out before the request goes out of
        // scope. On false, answer() returns its initial value, such as 0 from confirmPopup.
        std::erase(queue_, &request);
        return false;
    }
    return true;
}

void Desktop::serveRequests()
{
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard lock(mutex_);
            // Once shut down, the waiting callers take back what is queued themselves.
            if (queue_.empty() || shutDown_) return;
            request = queue_.front();
            queue_.pop_front();
            // Set under the same lock as the removal, so a caller woken by shutDown() finds its
            // request either still queued or taken.
            request->taken = true;
        }
        {
            // The task calls the services directly, past the count in answer(), so both depths are
            // raised here. They are counters because a popup's event loop may serve another
            // request inside this one.
            const Depth shown(popupDepth_), handedOver(handedOverDepth_);
            request->task();
        }
        {
            std::lock_guard lock(mutex_);
            // After this the caller may return and its request is gone, so it is not touched
            // again.
            request->done = true;
        }
        changed_.notify_all();
    }
}

void Desktop::setWakeGui(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void Desktop::waitForRequest(int timeoutMicros)
{
    std::unique_lock lock(mutex_);
    // Takes nothing from the queue; serveRequests() must follow. A call queued before the wait
    // ends it at once, as the condition is tested first.
    changed_.wait_for(lock, std::chrono::microseconds(timeoutMicros), [&] { return !queue_.empty() || shutDown_; });
}

void Desktop::shutDown()
{
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
    }
    changed_.notify_all();
}

void Desktop::messagePopup(const std::string& title, const std::string& text)
{
    // answer() keeps the result in a variable, which cannot be void, so the lambda returns a value
    // that is then ignored.
    answer([&](DesktopServices& s) {
        s.messagePopup(title, text);
        return true;
    });
}

int Desktop::confirmPopup(const std::string& title, const std::string& text, bool noByDefault)
{
    return answer([&](DesktopServices& s) { return s.confirmPopup(title, text, noByDefault); });
}

std::optional<std::string> Desktop::fileSelectPopup(const FileDialogRequest& request)
{
    return answer([&](DesktopServices& s) { return s.fileSelectPopup(request); });
}

std::optional<std::string> Desktop::textPopup(const std::string& title, const std::string& text,
                                              const std::string& initial)
{
    return answer([&](DesktopServices& s) { return s.textPopup(title, text, initial); });
}

std::optional<std::string> Desktop::secretPopup(const std::string& title, const std::string& text)
{
    return answer([&](DesktopServices& s) { return s.secretPopup(title, text); });
}

std::optional<std::string> Desktop::reasonPopup(const std::string& title, const std::string& text,
                                                const std::vector<std::string>& reasons)
{
    return answer([&](DesktopServices& s) { return s.reasonPopup(title, text, reasons); });
}

void Desktop::beep()
{
    answer([](DesktopServices& s) {
        s.beep();
        return 0;
    });
}

std::string Desktop::panelPicture(int panel)
{
    return answer([&](DesktopServices& s) { return s.panelPicture(panel); });
}

int Desktop::printPanel(int panel, const PrintRequest& request)
{
    return answer([&](DesktopServices& s) { return s.printPanel(panel, request); });
}

bool Desktop::openDocument(const std::string& path)
{
    return answer([&](DesktopServices& s) { return s.openDocument(path); });
}

}  // namespace kelvaro

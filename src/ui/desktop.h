// What the program asks of the desktop beyond the panels: popups, the file dialog, a picture
// of a panel, printing a panel and opening a document in the desktop's default application.
//
// DesktopServices is implemented for real by the Qt view and by a scripted stand-in for tests;
// its calls always run on the GUI thread. Desktop is the front the program calls from any
// thread: on the GUI thread it calls straight through; from another thread (the timer tick)
// it hands the call to the GUI thread and waits for the answer. The GUI thread answers from
// its event loop, or from serveRequests() while it waits for a tick, so a tick's popup never
// deadlocks against a GUI thread waiting for that tick.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvaro {

struct FileDialogRequest {
    std::string defaultDirectory;
    std::string defaultName;
    std::string typeList;                  // "*.ini", "*.kelvaro;*.csv", ...
    std::string title;
    bool save = false;                     // Save button, else Select
    bool allowNewFolders = true;
};

enum class PrintFit : int {
    WholePaperWidth,                       // whole paper one way, proportional the other
    WholePaperHeight,
};

struct PrintRequest {
    PrintFit fit = PrintFit::WholePaperWidth;
    bool visibleAreaOnly = true;
    bool showPrinterDialog = true;
};

class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    virtual void messagePopup(const std::string& title, const std::string& text) = 0;
    // 1 for yes, 0 for no. `noByDefault`: Enter answers No (a scanner's Enter must not say
    // yes to what the operator has not read).
    virtual int confirmPopup(const std::string& title, const std::string& text, bool noByDefault) = 0;
    // The chosen path, or nothing when cancelled.
    virtual std::optional<std::string> fileSelectPopup(const FileDialogRequest& request) = 0;
    // A line of text asked for (a board ID, a reason), the field holding `initial` and
    // selected, focused; the text typed, or nothing when cancelled.
    virtual std::optional<std::string> textPopup(const std::string& title, const std::string& text,
                                                 const std::string& initial) = 0;
    // A secret asked for (a supervisor's PIN): the field shows nothing of what is typed and
    // starts empty. The text typed, or nothing when cancelled. Never recorded by the desktop.
    virtual std::optional<std::string> secretPopup(const std::string& title, const std::string& text) = 0;
    // A reason picked from `reasons`, or "Other" with a text typed. Only a deliberate act that a
    // barcode scanner does not send accepts it (a click on its Void button, or Alt+V): Enter
    // never does, so a scan typed into it cannot answer it. The reason, or nothing when cancelled.
    virtual std::optional<std::string> reasonPopup(const std::string& title, const std::string& text,
                                                   const std::vector<std::string>& reasons) = 0;
    // A picture of the panel's visible area, as the bytes of a PNG file made in memory; empty
    // when it could not be made. The caller writes it where it belongs.
    virtual std::string panelPicture(int panel) = 0;
    // 1 printed, 0 cancelled in the printer dialog, negative on failure.
    virtual int printPanel(int panel, const PrintRequest& request) = 0;
    virtual bool openDocument(const std::string& path) = 0;
    // The desktop's bell.
    virtual void beep() = 0;
};

class Desktop {
public:
    // The calling thread becomes the GUI thread.
    explicit Desktop(DesktopServices& services);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    void messagePopup(const std::string& title, const std::string& text);
    int confirmPopup(const std::string& title, const std::string& text, bool noByDefault = false);
    std::optional<std::string> fileSelectPopup(const FileDialogRequest& request);
    std::optional<std::string> textPopup(const std::string& title, const std::string& text,
                                         const std::string& initial);
    std::optional<std::string> reasonPopup(const std::string& title, const std::string& text,
                                           const std::vector<std::string>& reasons);
    std::optional<std::string> secretPopup(const std::string& title, const std::string& text);
    std::string panelPicture(int panel);
    int printPanel(int panel, const PrintRequest& request);
    bool openDocument(const std::string& path);
    void beep();

    // GUI thread: answer every call handed over by other threads. The view calls it from its
    // event loop after a wake-up; waiting loops call it as they spin.
    void serveRequests();
    // How a handed-over call wakes the GUI thread's event loop (the view posts an event).
    // Called with no lock held, from the thread that hands the call over.
    void setWakeGui(std::function<void()> wake);
    // Sleeps the GUI thread until a call is handed over or the timeout passes (real time).
    void waitForRequest(int timeoutMicros);
    // Once the program is ending (its exit path, or after the GUI loop has ended) nothing serves
    // calls: pending and later calls from other threads get the answer of a cancelled dialogue,
    // unseen, instead of waiting forever. A call already being answered runs to its end.
    void shutDown();
    bool onGuiThread() const { return std::this_thread::get_id() == guiThread_; }
    // GUI thread: whether it is inside a popup or dialog now (the caller runs from within its
    // event loop), and whether that is one handed over by another thread, which then waits for
    // it to be answered.
    bool showingPopup() const { return popupDepth_ > 0; }
    bool answeringOtherThread() const { return handedOverDepth_ > 0; }
    void setGuiThread(std::thread::id id) { guiThread_ = id; }
    // GUI thread: while set, the popups and dialogs the GUI thread's own work asks for are
    // answered by these services instead (a remote command answers its dialogues itself);
    // those handed over by other threads still go to the real ones. nullptr ends it.
    void setStandIn(DesktopServices* services) { standIn_ = services; }
    // GUI thread: whether a stand-in answers now (a remote command runs).
    bool standingIn() const { return standIn_ != nullptr; }

private:
    struct Request {
        std::function<void()> task;
        bool taken = false;
        bool done = false;
    };
    // Runs task on the GUI thread and waits; false when shut down (the task did not run).
    bool runOnGui(const std::function<void()>& task);
    // f's answer, run here on the GUI thread or handed over from another; a value-initialised
    // answer (0, false, no path: a cancelled dialogue) when the GUI thread no longer serves calls.
    template <class F>
    auto answer(F&& f) -> decltype(f(std::declval<DesktopServices&>()))
    {
        if (onGuiThread()) {
            const Depth shown(popupDepth_);
            return f(standIn_ ? *standIn_ : services_);
        }
        decltype(f(services_)) result{};
        runOnGui([&] { result = f(services_); });
        return result;
    }

    // Counts a nesting level for as long as it lives.
    struct Depth {
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
        int& depth;
    };

    DesktopServices& services_;
    DesktopServices* standIn_ = nullptr;   // GUI thread only
    std::thread::id guiThread_;
    int popupDepth_ = 0;          // GUI thread only
    int handedOverDepth_ = 0;     // GUI thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request*> queue_;
    std::function<void()> wake_;
    bool shutDown_ = false;
};

}  // namespace kelvaro

// The application window: the main panel with its menu bar, the child panels shown over it,
// and the link between the model and the widgets.
//
// Model changes arrive through the model's observer from any thread. The observer only sets
// a flag and, when the flag was clear, posts one queued sync to the GUI thread, so a burst of
// changes made by the timer tick costs one redraw and never waits for the GUI thread.
#pragma once

#include <functional>

#include <QMainWindow>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "ui/ui_model.h"

class QAction;
class QMenu;

namespace kelvaro {

class QtPanelView;
class QtStage;

// The place and size of a window filling a screen's free area `room`: its top left, and the
// room less what the window's frame adds around it (title bar, borders).
QRect screenFilling(const QRect& room, QSize frameExtra);

class QtMainWindow final : public QMainWindow {
public:
    // The main panel (top-level, PANEL) must be loaded before the window is made; child
    // panels and the menu bar may be loaded before or after.
    explicit QtMainWindow(UiModel& model, int mainPanel = PANEL, QWidget* parent = nullptr);
    ~QtMainWindow() override;

    // Runs the event loop until the program asks to quit; returns its code.
    int run();
    // Brings the widgets up to date with the model now (the queued sync does the same).
    void syncNow();
    // Sizes the shown window to its screen's free area (the screen less a panel or a taskbar),
    // large or small, at its top left; the program lays the panel out for the new size.
    void fitScreen();
    // A panel's widget, or nullptr when that panel has no view (yet).
    QtPanelView* panelView(int panel) const;
    // A control's widget, or nullptr.
    QWidget* controlWidget(int panel, int control) const;
    // Called on the GUI thread after the widgets have caught up with a changed model (a tick's
    // acquisition among others).
    void setAfterSync(std::function<void()> f) { afterSync_ = std::move(f); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Shared with the observer, which may outlive neither the window nor run after it: the
    // window cuts the link in its destructor under the lock.
    struct SyncGate {
        std::atomic<bool> pending{false};
        std::mutex mutex;
        QtMainWindow* window = nullptr;
    };

    void requestSync();                    // any thread
    void syncFromModel();                  // GUI thread
    void ensureChildViews();
    void buildMenuBar(const std::vector<MenuItemState>& items);
    void syncMenuBar();
    void syncPanels();
    void finishEdits();                    // what is being typed in any panel, before a menu item
    void placeChildren();
    void resizeToPanel(int width, int height);
    void stageResized(QSize size);

    UiModel& model_;
    std::function<void()> afterSync_;
    const int mainPanel_;
    std::shared_ptr<SyncGate> gate_;
    QtStage* stage_ = nullptr;
    QtPanelView* mainView_ = nullptr;
    QWidget* shade_ = nullptr;             // darkens the main panel while it is dimmed
    uint64_t mainActiveRequests_ = 0;      // the main panel's focus requests already served
    struct Child {
        QWidget* frame = nullptr;          // title bar and panel
        QtPanelView* view = nullptr;
        bool wasVisible = false;
    };
    std::map<int, Child> children_;
    std::map<int, QAction*> menuActions_;
    bool menuBuilt_ = false;
    QSize wantedStage_;                   // the central size our last resize asked for
    uint64_t syncedRevision_ = 0;
    bool everSynced_ = false;
    bool syncing_ = false;
    friend class QtStage;
};

}  // namespace kelvaro

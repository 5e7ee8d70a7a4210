#include "ui/qt/qt_main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>

#include "ui/qt/qt_busy_cursor.h"
#include "ui/qt/qt_look.h"
#include "ui/qt/qt_panel_view.h"

namespace kelvaro {

namespace {

constexpr int kTitleBarHeight = 26;

// Darkens what lies under it and swallows the clicks meant for it.
class Shade final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    }
};

// The name as Qt shows it: a literal '&' doubled, and '&' before the first occurrence of the
// item's mnemonic letter, which then opens it from the keyboard (Alt+letter on the menu bar,
// the letter in an open menu).
QString menuText(const std::string& name, char mnemonic)
{
    QString text = toQString(name);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (mnemonic != 0 && mnemonic != '&') {
        const qsizetype at = text.indexOf(QLatin1Char(mnemonic));
        if (at >= 0) text.insert(at, QLatin1Char('&'));
    }
    return text;
}

}  // namespace

// The central area: holds the main panel, the shade and the child panels, and tells the
// window when the operator resizes it.
class QtStage final : public QWidget {
public:
    QtStage(QtMainWindow& window, QWidget* parent) : QWidget(parent), window_(window) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        window_.stageResized(event->size());
    }

private:
    QtMainWindow& window_;
};

QtMainWindow::QtMainWindow(UiModel& model, int mainPanel, QWidget* parent)
    : QMainWindow(parent), model_(model), mainPanel_(mainPanel), gate_(std::make_shared<SyncGate>())
{
    const std::optional<PanelState> main = model_.snapshotPanel(mainPanel_);
    const PanelDef* def = main ? main->def : findPanelDef(mainPanel_);
    setFont(panelFont());
    setWindowTitle(def ? QString::fromUtf8(def->title) : QString());

    stage_ = new QtStage(*this, this);
    stage_->setObjectName(QStringLiteral("stage"));
    stage_->setAutoFillBackground(true);
    if (def) {
        QPalette pal = stage_->palette();
        pal.setColor(QPalette::Window, toQColor(def->background));
        stage_->setPalette(pal);
    }
    setCentralWidget(stage_);

    if (main) mainView_ = new QtPanelView(model_, *main, stage_);
    shade_ = new Shade(stage_);
    shade_->setObjectName(QStringLiteral("shade"));
    shade_->hide();

    if (main) {
        resizeToPanel(main->width, main->height);
        // The designed place, when the screen has room for it.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect wanted(def->left, def->top, width(), height());
            if (screen->availableGeometry().contains(wanted)) move(wanted.topLeft());
        }
    }

    gate_->window = this;
    model_.setObserver([gate = gate_] {
        // Never waits for the GUI thread: one queued sync covers every change made before it runs.
        if (gate->pending.exchange(true)) return;
        std::lock_guard lock(gate->mutex);
        if (QtMainWindow* w = gate->window)
            QMetaObject::invokeMethod(w, [w] { w->syncFromModel(); }, Qt::QueuedConnection);
    });
    syncFromModel();
}

QtMainWindow::~QtMainWindow()
{
    // The observer stays installed (the model reads it without its lock); it just stops posting.
    std::lock_guard lock(gate_->mutex);
    gate_->window = nullptr;
}

int QtMainWindow::run()
{
    syncNow();
    if (const auto code = model_.quitRequested()) return *code;
    const int code = QApplication::exec();
    return model_.quitRequested().value_or(code);
}

void QtMainWindow::syncNow()
{
    syncFromModel();
}

QRect screenFilling(const QRect& room, QSize frameExtra)
{
    return QRect(room.topLeft(), QSize(std::max(1, room.width() - frameExtra.width()),
                                       std::max(1, room.height() - frameExtra.height())));
}

void QtMainWindow::fitScreen()
{
    const QScreen* screen = this->screen();
    if (!screen) return;
    const QRect frame = frameGeometry();
    const QRect fill = screenFilling(screen->availableGeometry(), QSize(std::max(0, frame.width() - width()),
                                                                        std::max(0, frame.height() - height())));
    if (fill.size() != size()) resize(fill.size());
    if (fill.topLeft() != frame.topLeft()) move(fill.topLeft());
}

void QtMainWindow::finishEdits()
{
    if (mainView_) mainView_->finishEdit();
    for (auto& [panel, child] : children_)
        if (child.view) child.view->finishEdit();
}

QtPanelView* QtMainWindow::panelView(int panel) const
{
    if (panel == mainPanel_) return mainView_;
    const auto it = children_.find(panel);
    return it == children_.end() ? nullptr : it->second.view;
}

QWidget* QtMainWindow::controlWidget(int panel, int control) const
{
    const QtPanelView* view = panelView(panel);
    return view ? view->controlWidget(control) : nullptr;
}

void QtMainWindow::closeEvent(QCloseEvent* event)
{
    // The program decides; it ends the loop through quitUserInterface when it agrees.
    event->ignore();
    const BusyCursor busy;   // a running session is closed first, with its report
    model_.panelEvent(mainPanel_, UiEvent::Close);
}

void QtMainWindow::requestSync()
{
    if (gate_->pending.exchange(true)) return;
    QMetaObject::invokeMethod(this, [this] { syncFromModel(); }, Qt::QueuedConnection);
}

void QtMainWindow::syncFromModel()
{
    if (syncing_) {
        // A callback run from inside a sync (a resize) changed the model again: go round once more.
        gate_->pending.store(false);
        requestSync();
        return;
    }
    gate_->pending.store(false);
    const uint64_t revision = model_.revision();
    if (everSynced_ && revision == syncedRevision_) return;
    syncedRevision_ = revision;
    everSynced_ = true;

    syncing_ = true;
    ensureChildViews();
    syncMenuBar();
    syncPanels();
    syncing_ = false;

    if (const auto code = model_.quitRequested()) {
        QCoreApplication::exit(*code);
        return;
    }
    if (afterSync_) afterSync_();
}

void QtMainWindow::ensureChildViews()
{
    for (const PanelDef& def : panelDefs()) {
        if (def.parent != mainPanel_ || children_.count(def.id) != 0) continue;
        const std::optional<PanelState> state = model_.snapshotPanel(def.id);
        if (!state) continue;

        Child c;
        auto* frame = new QFrame(stage_);
        frame->setObjectName(QString::fromUtf8(def.constant) + QStringLiteral("_frame"));
        frame->setAttribute(Qt::WA_StyledBackground);
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid rgb(58, 66, 78); }")
                                 .arg(frame->objectName(), cssColour(toQColor(def.background))));
        auto* title = new QLabel(QString::fromUtf8(def.title), frame);
        title->setObjectName(QString::fromUtf8(def.constant) + QStringLiteral("_title"));
        title->setFont(panelFont(9.5, true));
        title->setStyleSheet(QStringLiteral("background: rgb(58, 72, 92); color: white; padding-left: 9px;"));
        title->setGeometry(1, 1, state->width, kTitleBarHeight);
        c.view = new QtPanelView(model_, *state, frame);
        c.view->move(1, 1 + kTitleBarHeight);
        frame->resize(state->width + 2, state->height + kTitleBarHeight + 2);
        frame->hide();
        c.frame = frame;
        children_[def.id] = c;
    }
}

void QtMainWindow::syncPanels()
{
    bool mainDimmed = false;
    if (const std::optional<PanelState> main = model_.snapshotPanel(mainPanel_); main && mainView_) {
        mainView_->sync(*main);
        mainView_->setBusy(main->busyCursor);
        mainDimmed = main->dimmed;
        mainView_->setEnabled(!mainDimmed);
        if (stage_->size() != QSize(main->width, main->height)) resizeToPanel(main->width, main->height);
        else wantedStage_ = QSize();
        if (main->visible && isHidden()) show();
        else if (!main->visible && !isHidden()) hide();
        if (main->activeRequests != mainActiveRequests_) {
            mainActiveRequests_ = main->activeRequests;
            if (QWidget* w = mainView_->controlWidget(main->activeControl)) {
                w->setFocus(Qt::OtherFocusReason);
                if (auto* field = qobject_cast<QLineEdit*>(w); field && main->activeSelectsText) field->selectAll();
            }
        }
    }
    if (mainView_) shade_->setGeometry(mainView_->geometry());
    shade_->setVisible(mainDimmed);
    shade_->raise();

    for (auto& [id, c] : children_) {
        const std::optional<PanelState> state = model_.snapshotPanel(id);
        if (!state) {
            c.frame->hide();
            continue;
        }
        c.view->sync(*state);
        c.view->setBusy(state->busyCursor);
        c.view->setEnabled(!state->dimmed);
        c.frame->resize(state->width + 2, state->height + kTitleBarHeight + 2);
        c.frame->setVisible(state->visible);
        if (state->visible && !c.wasVisible) {
            c.frame->raise();
            // The operator starts typing in the first field of the panel.
            for (QWidget* w : c.view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
                    w->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        }
        c.wasVisible = state->visible;
    }
    placeChildren();
    if (QWidget* bar = menuWidget()) bar->setEnabled(!mainDimmed);
}

void QtMainWindow::placeChildren()
{
    const QRect area = mainView_ ? mainView_->geometry() : stage_->rect();
    for (auto& [id, c] : children_) {
        const int x = area.left() + std::max(0, (area.width() - c.frame->width()) / 2);
        const int y = area.top() + std::max(0, (area.height() - c.frame->height()) / 2);
        c.frame->move(x, y);
        if (c.frame->isVisible()) c.frame->raise();
    }
}

void QtMainWindow::buildMenuBar(const std::vector<MenuItemState>& items)
{
    QMenuBar* bar = menuBar();
    std::map<int, QMenu*> menus;
    for (const MenuItemState& m : items) {
        const MenuItemDef& d = *m.def;
        switch (d.kind) {
        case MenuItemKind::Menu: {
            QMenu* menu = bar->addMenu(menuText(m.name, d.mnemonic));
            menus[d.id] = menu;
            menuActions_[d.id] = menu->menuAction();
            break;
        }
        case MenuItemKind::Item: {
            const auto it = menus.find(d.menu);
            if (it == menus.end()) break;
            QAction* action = it->second->addAction(menuText(m.name, d.mnemonic));
            // Window-wide, and like a click only while the item is not dimmed.
            action->setShortcut(QKeySequence(toQString(m.shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
            const int id = d.id;
            connect(action, &QAction::triggered, this, [this, id, action] {
                // The check mark is the program's to set; undo the toggle Qt made on its own.
                const bool checked = model_.isMenuChecked(id);
                {
                    const QSignalBlocker block(action);
                    action->setCheckable(checked);
                    action->setChecked(checked);
                }
                finishEdits();
                const BusyCursor busy;
                model_.menuSelected(id);
            });
            menuActions_[d.id] = action;
            break;
        }
        case MenuItemKind::Separator:
            if (const auto it = menus.find(d.menu); it != menus.end()) it->second->addSeparator();
            break;
        }
    }
    menuBuilt_ = true;
}

void QtMainWindow::syncMenuBar()
{
    if (!model_.isMenuBarLoaded()) return;
    const std::vector<MenuItemState> items = model_.snapshotMenuBar();
    if (!menuBuilt_) {
        buildMenuBar(items);
        if (mainView_) resizeToPanel(mainView_->width(), mainView_->height());
    }
    for (const MenuItemState& m : items) {
        const auto it = menuActions_.find(m.def->id);
        if (it == menuActions_.end()) continue;
        QAction* action = it->second;
        const QSignalBlocker block(action);
        action->setText(menuText(m.name, m.def->mnemonic));
        action->setEnabled(!m.dimmed);
        if (m.def->kind == MenuItemKind::Item) {
            // Only a checked item is checkable, so unchecked items show no empty box.
            action->setCheckable(m.checked);
            action->setChecked(m.checked);
            // The program may set another key (the LOG key is a preference).
            if (const QKeySequence keys(toQString(m.shortcut)); action->shortcut() != keys) action->setShortcut(keys);
        }
    }
}

void QtMainWindow::resizeToPanel(int width, int height)
{
    // The menu bar stands above the central area.
    int above = 0;
    if (const QWidget* bar = menuWidget())
        above = bar->hasHeightForWidth() ? bar->heightForWidth(width) : bar->sizeHint().height();
    wantedStage_ = QSize(width, height);
    resize(width, height + above);
}

void QtMainWindow::stageResized(QSize size)
{
    if (mainView_) {
        shade_->setGeometry(mainView_->geometry());
        placeChildren();
    }
    const PanelSize now = model_.panelSize(mainPanel_);
    if (size.width() == now.width && size.height() == now.height) {
        wantedStage_ = QSize();
        return;
    }
    if (wantedStage_.isValid() && size != wantedStage_) {
        // Our own resize missed by the height of the menu bar as guessed before it was laid
        // out: correct it once instead of telling the program of a size nobody chose.
        const QSize wanted = wantedStage_;
        wantedStage_ = QSize();
        resize(wanted.width(), height() - size.height() + wanted.height());
        return;
    }
    wantedStage_ = QSize();
    // The operator resized the window: the program lays the panel out for the new size.
    model_.setPanelSize(mainPanel_, size.width(), size.height());
    model_.panelEvent(mainPanel_, UiEvent::SizeChange);
}

}  // namespace kelvaro

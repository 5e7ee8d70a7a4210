// The Qt view against a real UI model: what it builds, what it writes, and how edits and
// changes from other threads travel between the widgets and the model.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qt_program_bench.h"
#include "ui/panel_ids.h"
#include "ui/panel_resource.h"
#include "ui/qt/qt_desktop.h"
#include "ui/qt/qt_graph_view.h"
#include "ui/qt/qt_look.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_panel_view.h"
#include "ui/scripted_desktop.h"
#include "ui/ui_model.h"

// Failures show Qt strings as text (found by argument-dependent lookup, hence global).
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kelvaro {
namespace {

class QtViewTest : public testing::Test {
protected:
    QtViewTest()
    {
        model.loadPanel(PANEL);
        model.loadMenuBar(PANEL);
        model.loadPanel(SESSION);
        model.displayPanel(PANEL);
    }

    // Made after the handlers are registered; shown like the program shows it.
    QtMainWindow& open()
    {
        window = std::make_unique<QtMainWindow>(model);
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    template <class W = QWidget>
    W* widget(const char* constant) const
    {
        return window->findChild<W*>(QString::fromUtf8(constant));
    }

    QAction* menuAction(const QString& text) const { return test::menuItemNamed(*window, text); }

    UiModel model;
    std::unique_ptr<QtMainWindow> window;  // goes before the model it observes
};

// Once the dialog of type D that is about to be run shows, hands it to `answer`, which ends it.
// Should none show, whatever dialog is up is rejected, so the test fails rather than hangs.
template <class D>
void whenShown(std::function<void(D*)> answer)
{
    QTimer::singleShot(0, [answer] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<D*>(top); dialog && dialog->isVisible()) {
                answer(dialog);
                return;
            }
        }
        ADD_FAILURE() << "no dialog showed";
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) dialog->reject();
    });
}

TEST_F(QtViewTest, MainPanelHasAWidgetPerControlWhereTheModelPutsIt)
{
    std::vector<int> selected;
    model.setMenuHandler(CallbackId::onSetPlotLight, [&](int, int item, int) { selected.push_back(item); });
    QtMainWindow& w = open();
    const QtPanelView* panel = w.panelView(PANEL);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(1280, 720));
    EXPECT_EQ(w.centralWidget()->size(), QSize(1280, 720));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kelvaro"));

    const std::optional<PanelState> state = model.snapshotPanel(PANEL);
    ASSERT_TRUE(state);
    for (const ControlState& c : state->controls) {
        SCOPED_TRACE(c.def->constant);
        const QWidget* body = widget(c.def->constant);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->parentWidget(), panel);
        EXPECT_EQ(body->isVisibleTo(panel), !c.def->hidden);
        EXPECT_EQ(body->isEnabled(), !c.def->dimmed);
        EXPECT_EQ(body->pos(), QPoint(c.rect.left, c.rect.top));
    }
    EXPECT_NE(widget<QDoubleSpinBox>("PANEL_DIEL"), nullptr);
    EXPECT_NE(widget<QtGraphView>("PANEL_WAVEFORM"), nullptr);
    EXPECT_EQ(widget<QLabel>("PANEL_OHM")->text(), QStringLiteral("\u03A9"));
    EXPECT_EQ(widget<QPushButton>("PANEL_ACQUIRE")->text(), QStringLiteral("ACQUIRE"));
    EXPECT_TRUE(widget<QCheckBox>("PANEL_ACQUIREMODE")->isChecked());
    EXPECT_EQ(widget<QLabel>("PANEL_DIEL_label")->text(), QStringLiteral("Effective Dielectric (K)"));

    // The menu bar: check marks and dimming as loaded; a choice reaches the program.
    ASSERT_NE(menuAction(QStringLiteral("Dark Background")), nullptr);
    EXPECT_TRUE(menuAction(QStringLiteral("Dark Background"))->isChecked());
    EXPECT_FALSE(menuAction(QStringLiteral("Light Background"))->isChecked());
    EXPECT_FALSE(menuAction(QStringLiteral("Clear Waveform"))->isEnabled());
    menuAction(QStringLiteral("Light Background"))->trigger();
    EXPECT_EQ(selected, std::vector<int>{MENUBAR_PLOT_LIGHT});
    EXPECT_FALSE(menuAction(QStringLiteral("Light Background"))->isChecked());  // the program's to check
}

TEST_F(QtViewTest, PanelPictureIsAPngOfThePanelAsTheModelHasItNow)
{
    QtMainWindow& w = open();
    QtDesktop desktop(w);
    const std::string plainPng = desktop.panelPicture(PANEL);
    EXPECT_EQ(plainPng.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const QImage plain = QImage::fromData(QByteArray::fromStdString(plainPng), "PNG");
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.size(), QSize(1280, 720));

    // The program shows the caption just before the picture, with no event loop between:
    // the picture still carries it.
    model.setText(PANEL, PANEL_OVERLAY, "Board 17 | Coupon A | 2026-12-15 12:00:00");
    model.setVisible(PANEL, PANEL_OVERLAY, true);
    const QImage caption = QImage::fromData(QByteArray::fromStdString(desktop.panelPicture(PANEL)), "PNG");
    ASSERT_FALSE(caption.isNull());
    const Rect r = model.rect(PANEL, PANEL_OVERLAY);
    const QRect strip(r.left, r.top, r.width, r.height);
    EXPECT_NE(plain.copy(strip), caption.copy(strip));

    EXPECT_EQ(desktop.panelPicture(99), "");
}

TEST_F(QtViewTest, TypedNumberReachesTheModelAndCommitsOnce)
{
    int commits = 0;
    double seen = 0.0;
    model.setControlHandler(CallbackId::onChangeDiel, [&](int panel, int control, UiEvent event) {
        EXPECT_EQ(panel, PANEL);
        EXPECT_EQ(control, PANEL_DIEL);
        EXPECT_EQ(event, UiEvent::Commit);
        seen = model.getDouble(PANEL, PANEL_DIEL);
        ++commits;
        return 0;
    });
    open();
    auto* field = widget<QDoubleSpinBox>("PANEL_DIEL");
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("3.5"));
    EXPECT_EQ(commits, 0);                 // typing alone is no commit
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(model.getDouble(PANEL, PANEL_DIEL), 3.5);
    EXPECT_EQ(seen, 3.5);                  // the callback already saw the new value
    EXPECT_EQ(commits, 1);

    // Leaving the field afterwards, and the model's own echo, commit nothing more.
    Q_EMIT field->editingFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(field->value(), 3.5);

    // A value the program writes shows without looking like an edit.
    model.setDouble(PANEL, PANEL_DIEL, 4.25);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->value(), 4.25);
    EXPECT_EQ(commits, 1);
}

// Buttons and menu items take no focus from a field: what was typed into it and not yet
// entered is finished first, so LOG logs the serial on screen and a menu item acts on the value
// shown.
TEST_F(QtViewTest, AButtonOrMenuItemActsOnWhatIsTypedInAFieldNotYetEntered)
{
    std::vector<std::string> seen;
    model.setControlHandler(CallbackId::onLogData, [&](int, int, UiEvent event) {
        if (event == UiEvent::Commit) seen.push_back("LOG " + model.getText(PANEL, PANEL_SERIAL));
        return 0;
    });
    model.setControlHandler(CallbackId::onChangeDiel, [&](int, int, UiEvent event) {
        if (event == UiEvent::Commit) seen.push_back("K " + std::to_string(model.getDouble(PANEL, PANEL_DIEL)));
        return 0;
    });
    model.setMenuHandler(CallbackId::onStore, [&](int, int, int) {
        seen.push_back("Store " + std::to_string(model.getDouble(PANEL, PANEL_DIEL)));
    });
    model.setVisible(PANEL, PANEL_SERIAL, true);
    model.setDimmed(PANEL, PANEL_LOGDATA, false);
    open();
    auto* serial = widget<QLineEdit>("PANEL_SERIAL");
    auto* log = widget<QPushButton>("PANEL_LOGDATA");
    auto* diel = widget<QDoubleSpinBox>("PANEL_DIEL");
    ASSERT_TRUE(serial && log && diel);

    serial->setFocus();
    QTest::keyClicks(serial, QStringLiteral("SN-7"));
    QTest::mouseClick(log, Qt::LeftButton);
    EXPECT_TRUE(serial->hasFocus());   // the operator types on
    QTest::mouseClick(log, Qt::LeftButton);

    diel->setFocus();
    diel->selectAll();
    QTest::keyClicks(diel, QStringLiteral("3.5"));
    menuAction(QStringLiteral("Store Waveform"))->trigger();
    EXPECT_EQ(seen, (std::vector<std::string>{"LOG SN-7", "LOG SN-7", "K 3.500000", "Store 3.500000"}));
}

// Every menu and item opens from the keyboard by a letter of its own within its menu, and the
// usual shortcuts reach their items, like a click, only while the item is not dimmed.
TEST_F(QtViewTest, MenusOpenFromTheKeyboardAndTheUsualShortcutsReachTheirItems)
{
    std::vector<std::string> selected;
    for (const CallbackId id : {CallbackId::onPrint, CallbackId::onPNG, CallbackId::onStore, CallbackId::onRecall,
                                CallbackId::onExit})
        model.setMenuHandler(id, [&selected, id](int, int, int) { selected.push_back(callbackName(id)); });
    open();

    std::vector<QWidget*> menus{window->menuBar()};
    for (QAction* top : window->menuBar()->actions())
        if (top->menu()) menus.push_back(top->menu());
    ASSERT_EQ(menus.size(), 6u);
    for (QWidget* menu : menus) {
        std::vector<QChar> keys;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const qsizetype at = a->text().indexOf(QLatin1Char('&'));
            ASSERT_GE(at, 0) << a->text().toStdString();
            const QChar key = a->text().at(at + 1).toLower();
            EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << a->text().toStdString();
            keys.push_back(key);
        }
    }
    EXPECT_EQ(menuAction(QStringLiteral("Exit Program"))->text(), QStringLiteral("E&xit Program"));
    EXPECT_EQ(menuAction(QStringLiteral("File"))->text(), QStringLiteral("&File"));

    const std::pair<const char*, QKeySequence> shortcuts[] = {
        {"Print", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"Save PNG", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {"Store Waveform", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"Recall Waveform", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"Exit Program", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"Acquire", QKeySequence(Qt::Key_F5)},
        {"Log Reading", QKeySequence(Qt::Key_F9)},
        {"Next Coupon", QKeySequence(Qt::Key_F6)},
        {"Next Board", QKeySequence(Qt::Key_F7)},
        {"End Session", QKeySequence(Qt::Key_F8)},
        {"Void Last Reading", QKeySequence(Qt::Key_F4)},
        {"Zoom to Limits", QKeySequence(Qt::CTRL | Qt::Key_L)},
    };
    for (const auto& [name, keys] : shortcuts)
        EXPECT_EQ(menuAction(QString::fromUtf8(name))->shortcut(), keys) << name;
    // Each sequence belongs to one item only.
    std::vector<QKeySequence> all;
    for (QAction* a : window->findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) all.push_back(a->shortcut());
    EXPECT_EQ(all.size(), std::size(shortcuts));
    for (const QKeySequence& k : all) EXPECT_EQ(std::count(all.begin(), all.end(), k), 1);

    // Typed on the window: Ctrl+P prints; Ctrl+S does nothing while Store is dimmed.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    model.setMenuDimmed(MENUBAR_FILE_STORE, true);
    window->syncNow();
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    // While the session panel is up the main panel and its menu bar are dimmed: no shortcut acts.
    model.setPanelDimmed(PANEL, true);
    window->syncNow();
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(selected, (std::vector<std::string>{"onPrint"}));
}

// The wait cursor shows while an operator's action runs on the GUI thread, and the normal
// cursor in a popup it opens meanwhile.
TEST_F(QtViewTest, TheWaitCursorShowsWhileAnActionRunsAndNotInItsPopups)
{
    auto cursorNow = [] {
        const QCursor* c = QApplication::overrideCursor();
        return c ? c->shape() : Qt::ArrowCursor;
    };
    QtDesktop* desktop = nullptr;
    std::vector<Qt::CursorShape> seen;
    model.setControlHandler(CallbackId::onQuickSession, [&](int, int, UiEvent) {
        seen.push_back(cursorNow());
        whenShown<QMessageBox>([&](QMessageBox* box) {
            seen.push_back(cursorNow());
            box->accept();
        });
        desktop->messagePopup("Asked", "meanwhile");
        seen.push_back(cursorNow());
        return 0;
    });
    model.setMenuHandler(CallbackId::onPNG, [&](int, int, int) { seen.push_back(cursorNow()); });
    open();
    QtDesktop services(*window);
    desktop = &services;

    widget<QPushButton>("PANEL_QUICKSESSION")->click();
    menuAction(QStringLiteral("Save PNG"))->trigger();
    EXPECT_EQ(seen, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::ArrowCursor, Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtViewTest, ChangesFromAnotherThreadReachTheWidgetsWithoutWaitingForThem)
{
    open();
    auto* stamp = widget<QLabel>("PANEL_TIMESTAMP");
    ASSERT_NE(stamp, nullptr);

    // The writer ends while the GUI thread serves no events at all: it never waits for them.
    std::thread writer([this] {
        for (int i = 0; i < 200; ++i) model.setText(PANEL, PANEL_TIMESTAMP, "12:00:" + std::to_string(i));
        model.setDouble(PANEL, PANEL_IMPED, 99.125);
    });
    writer.join();
    EXPECT_TRUE(stamp->text().isEmpty());

    QCoreApplication::processEvents();
    EXPECT_EQ(stamp->text(), QStringLiteral("12:00:199"));
    EXPECT_EQ(widget<QDoubleSpinBox>("PANEL_IMPED")->value(), 99.125);
}

TEST_F(QtViewTest, SessionPanelShowsOverTheDimmedMainPanel)
{
    QtMainWindow& w = open();
    QWidget* frame = widget("SESSION_frame");
    QWidget* shade = widget("shade");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(shade, nullptr);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(shade->isVisible());

    model.setPanelDimmed(PANEL, true);
    model.displayPanel(SESSION);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(shade->isVisible());
    EXPECT_FALSE(w.panelView(PANEL)->isEnabled());
    EXPECT_FALSE(w.menuWidget()->isEnabled());
    EXPECT_EQ(w.panelView(SESSION)->size(), QSize(1020, 475));
    const QPoint offCentre = frame->geometry().center() - w.panelView(PANEL)->geometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2);
    EXPECT_NE(widget("SESSION_COUPON16"), nullptr);
    // Typing stops where the session's texts end.
    EXPECT_EQ(widget<QLineEdit>("SESSION_ID")->maxLength(), 63);
    EXPECT_EQ(widget<QLineEdit>("SESSION_COUPON16")->maxLength(), 31);
    // A scan longer than a serial may be arrives whole, to be refused, never cut to fit.
    EXPECT_EQ(widget<QLineEdit>("PANEL_SERIAL")->maxLength(), 32767);
    // The error line's message ends in a line break, which would push it out of its one line.
    model.setText(SESSION, SESSION_ERROR, "ERROR #2071: Session ID required to create log.\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(widget<QLabel>("SESSION_ERROR")->text(), "ERROR #2071: Session ID required to create log.");

    model.hidePanel(SESSION);
    model.setPanelDimmed(PANEL, false);
    model.setVisible(PANEL, PANEL_COUPONS, true);
    model.setActiveControl(PANEL, PANEL_COUPONS);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(shade->isVisible());
    EXPECT_TRUE(w.panelView(PANEL)->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), widget("PANEL_COUPONS"));
}

TEST_F(QtViewTest, ClosingAndResizingTheWindowAreTheProgramsToDecide)
{
    std::vector<UiEvent> events;
    model.setPanelHandler(CallbackId::onPanel, [&](int panel, UiEvent event) {
        events.push_back(event);
        // The program keeps a minimum width, as its layout code does.
        if (event == UiEvent::SizeChange && model.panelSize(panel).width < 1024)
            model.setPanelSize(panel, 1024, model.panelSize(panel).height);
        return 0;
    });
    QtMainWindow& w = open();
    ASSERT_TRUE(events.empty());

    w.close();
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(events, std::vector<UiEvent>{UiEvent::Close});

    const int above = w.height() - w.centralWidget()->height();
    w.resize(1400, 800 + above);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.panelSize(PANEL).width, 1400);
    EXPECT_EQ(model.panelSize(PANEL).height, 800);
    EXPECT_EQ(events.back(), UiEvent::SizeChange);

    w.resize(900, 800 + above);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.panelSize(PANEL).width, 1024);
    EXPECT_EQ(w.centralWidget()->width(), 1024);
    EXPECT_EQ(w.panelView(PANEL)->width(), 1024);
}

TEST_F(QtViewTest, DraggingACursorMovesItInTheModelAndCommits)
{
    std::vector<double> x(kMaxPlotPoints), y(kMaxPlotPoints);
    for (int i = 0; i < kMaxPlotPoints; ++i) {
        x[static_cast<size_t>(i)] = 90.0 + 30.0 * i / (kMaxPlotPoints - 1);
        y[static_cast<size_t>(i)] = 100.0;
    }
    const int trace = model.plotXY(PANEL, PANEL_WAVEFORM, x, y, kWhite, LineWidth::Thin);
    model.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, trace, 100);
    model.setCursorIndex(PANEL, PANEL_WAVEFORM, 2, trace, 900);
    std::vector<double> seenByCallback;
    model.setControlHandler(CallbackId::onWaveform, [&](int, int, UiEvent) {
        seenByCallback.push_back(model.getCursor(PANEL, PANEL_WAVEFORM, 1).x);
        return 0;
    });
    open();
    auto* graph = widget<QtGraphView>("PANEL_WAVEFORM");
    ASSERT_NE(graph, nullptr);

    const QPoint grab = graph->cursorPixel(1).toPoint();
    const QPoint drop(static_cast<int>(graph->xAxis->coordToPixel(110.0)), grab.y() + 40);
    QTest::mousePress(graph, Qt::LeftButton, {}, grab);
    QTest::mouseMove(graph, drop);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, drop);

    // Snapped onto the trace near 110 in; the callback read the new place.
    const CursorPoint moved = model.getCursor(PANEL, PANEL_WAVEFORM, 1);
    EXPECT_NEAR(moved.x, 110.0, 0.1);
    EXPECT_EQ(moved.y, 100.0);
    ASSERT_FALSE(seenByCallback.empty());
    EXPECT_EQ(seenByCallback.back(), moved.x);
    EXPECT_EQ(model.getCursor(PANEL, PANEL_WAVEFORM, 2).x, x[900]);

    // A press away from both cursors moves nothing.
    const size_t commits = seenByCallback.size();
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(static_cast<int>(graph->xAxis->coordToPixel(95.0)), grab.y() - 60));
    EXPECT_EQ(seenByCallback.size(), commits);
}

TEST_F(QtViewTest, PopupsAreModalToTheMainWindowOnly)
{
    QtMainWindow& w = open();
    QtDesktop desktop(w);
    std::vector<QString> shown;
    auto check = [&](QMessageBox::StandardButton press, QMessageBox::StandardButton byDefault = QMessageBox::NoButton) {
        whenShown<QMessageBox>([&shown, &w, press, byDefault](QMessageBox* box) {
            shown.push_back(box->windowTitle() + QStringLiteral(": ") + box->text());
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            EXPECT_EQ(box->parentWidget(), &w);
            if (byDefault != QMessageBox::NoButton) {
                EXPECT_EQ(box->defaultButton(), box->button(byDefault));
            }
            box->button(press)->click();
        });
    };

    check(QMessageBox::Ok);
    desktop.messagePopup("Cable check", "Connect differential probe to LOAD RESISTOR");
    check(QMessageBox::Yes, QMessageBox::Yes);
    EXPECT_EQ(desktop.confirmPopup("Starting external calibration", "Calibrate now?", false), 1);
    // A question a scanner's Enter must not answer yes to.
    check(QMessageBox::No, QMessageBox::No);
    EXPECT_EQ(desktop.confirmPopup("Starting external calibration", "Calibrate now?", true), 0);
    const QString calibrate = QStringLiteral("Starting external calibration: Calibrate now?");
    const QString cable = QStringLiteral("Cable check: Connect differential probe to LOAD RESISTOR");
    EXPECT_EQ(shown, (std::vector<QString>{cable, calibrate, calibrate}));
}

TEST_F(QtViewTest, FileDialogOffersTheTypesAskedForAndAddsTheirSuffix)
{
    QtMainWindow& w = open();
    QtDesktop desktop(w);
    struct Case {
        std::string typeList;
        QStringList filters;
        QString typedName;
        QString chosenName;
    };
    const std::vector<Case> cases{
        {"Configuration File (*.ini)",
         {QStringLiteral("Configuration File (*.ini)"), QStringLiteral("All files (*)")},
         QStringLiteral("bench"), QStringLiteral("bench.ini")},
        {"*.kelvaro;*.csv",
         {QStringLiteral("KELVARO files (*.kelvaro)"), QStringLiteral("CSV files (*.csv)"),
          QStringLiteral("All files (*)")},
         QStringLiteral("coupon"), QStringLiteral("coupon.kelvaro")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeList);
        whenShown<QFileDialog>([&c](QFileDialog* dialog) {
            EXPECT_EQ(dialog->nameFilters(), c.filters);
            EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
            dialog->selectFile(c.typedName);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own, which checks the name
        });
        FileDialogRequest request;
        request.defaultDirectory = QDir::currentPath().toStdString();
        request.typeList = c.typeList;
        request.title = "Save";
        request.save = true;
        const std::optional<std::string> chosen = desktop.fileSelectPopup(request);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(toQString(*chosen), QDir::toNativeSeparators(QDir::current().filePath(c.chosenName)));
    }
}

TEST_F(QtViewTest, PopupAskedFromAnotherThreadIsAnsweredByTheEventLoop)
{
    QtMainWindow& w = open();
    ScriptedDesktop scripted;
    scripted.confirmAnswers = {0};
    Desktop desktop(scripted);
    QtDesktopPump pump(desktop, &w);

    std::atomic<int> answer{-1};
    std::thread tick([&] {
        answer = desktop.confirmPopup("Starting external calibration", "Calibrate now?");
        // Wake the GUI thread once more so its wait below sees the answer.
        QMetaObject::invokeMethod(&w, [] {}, Qt::QueuedConnection);
    });
    // No polling and no sleeping: the loop waits for the posted wake-up and serves the call.
    while (answer.load() < 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.join();

    EXPECT_EQ(answer.load(), 0);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].title, "Starting external calibration");
}

}  // namespace
}  // namespace kelvaro

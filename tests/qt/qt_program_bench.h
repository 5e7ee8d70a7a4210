// The whole program in its real window on the simulated instrument, and an operator who
// answers its popups and dialogs, for tests on Qt's offscreen platform.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qt_bench_window.h"
#include "app/qt_program_window.h"
#include "instrument/sim/simulated_instrument.h"
#include "program/callbacks.h"
#include "program/program.h"
#include "program/startup.h"
#include "ui/late_desktop.h"
#include "ui/qt/qt_reason_dialog.h"

namespace kelvaro::test {

// The window's menu item of that name, its mnemonic mark aside; nullptr when there is none.
inline QAction* menuItemNamed(const QWidget& window, const QString& name)
{
    for (QAction* a : window.findChildren<QAction*>())
        if (QString(a->text()).remove(QLatin1Char('&')) == name) return a;
    return nullptr;
}

using LateServices = LateDesktop;

// Answers every popup with Yes (or OK; No when `confirms` says so), every file dialog with the next path queued and every
// text popup with the next text queued (typed over what it held, then OK),
// from the event loop of whatever waits for the answer. Before answering a popup it does what
// the popup says, through `beforeAnswer`.
class DialogOperator {
public:
    std::deque<QString> files;
    std::deque<QString> texts;
    std::deque<QString> reasons;   // void reasons: one of the list's, else "Other" with it typed
    std::function<void(const QString& title)> beforeAnswer;
    std::vector<QString> popups;   // titles, in order
    std::vector<QString> popupTexts;   // the texts of the message boxes, in order
    std::deque<bool> confirms;     // answers to the next yes/no questions; Yes once none is left
    bool leaveTextPopups = false;  // the test answers the text popups itself

    DialogOperator()
    {
        QObject::connect(&hand_, &QTimer::timeout, [this] { answer(); });
        hand_.start(0);
    }

private:
    void answer()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                popups.push_back(box->windowTitle());
                if (beforeAnswer) beforeAnswer(box->windowTitle());
                popupTexts.push_back(box->text());
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                if (yes && !confirms.empty()) {
                    const bool answer = confirms.front();
                    confirms.pop_front();
                    if (!answer) yes = box->button(QMessageBox::No);
                }
                (yes ? yes : box->button(QMessageBox::Ok))->click();
                return;
            }
            if (auto* dialog = qobject_cast<QtReasonDialog*>(top)) {
                popups.push_back(dialog->windowTitle());
                if (reasons.empty()) {
                    ADD_FAILURE() << "a reason asked that nobody expected: " << dialog->windowTitle().toStdString();
                    dialog->reject();
                    return;
                }
                const QString reason = reasons.front();
                reasons.pop_front();
                QAbstractButton* pick = dialog->findChild<QAbstractButton*>(QStringLiteral("reason_other"));
                for (QRadioButton* b : dialog->findChildren<QRadioButton*>())
                    if (QString(b->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == reason) pick = b;
                pick->click();
                if (pick->objectName() == QStringLiteral("reason_other"))
                    dialog->findChild<QLineEdit*>(QStringLiteral("reason_text"))->setText(reason);
                dialog->findChild<QAbstractButton*>(QStringLiteral("reason_void"))->click();
                return;
            }
            if (auto* dialog = qobject_cast<QInputDialog*>(top)) {
                if (leaveTextPopups) continue;
                popups.push_back(dialog->windowTitle());
                if (texts.empty()) {
                    ADD_FAILURE() << "a text popup nobody expected: " << dialog->windowTitle().toStdString();
                    dialog->reject();
                    return;
                }
                dialog->setTextValue(texts.front());
                texts.pop_front();
                dialog->accept();
                return;
            }
            if (auto* dialog = qobject_cast<QFileDialog*>(top)) {
                if (files.empty()) {
                    ADD_FAILURE() << "a file dialog nobody expected: " << dialog->windowTitle().toStdString();
                    dialog->reject();
                    return;
                }
                dialog->selectFile(files.front());
                files.pop_front();
                static_cast<QDialog*>(dialog)->accept();   // QFileDialog's own, which checks the name
                return;
            }
        }
    }

    QTimer hand_;
};

// A program on the simulated Q4 with its window, the bench window and the real desktop
// services, started as kelvaro starts it; the timer ticks only when the test says.
struct QtProgramBench {
    ManualClock clock;
    sim::SimulatedInstrument instrument{clock};
    LateServices services;
    Program p{instrument, clock, services};
    std::unique_ptr<QtProgramWindow> view;
    QtMainWindow* window = nullptr;
    std::unique_ptr<QtBenchWindow> bench;

    // Returns start-up's result.
    int start()
    {
        loadInterface(p);
        registerCallbacks(p);
        view = std::make_unique<QtProgramWindow>(p, services);
        window = &view->window;
        window->show();
        bench = std::make_unique<QtBenchWindow>(instrument.fixture(), [this](sim::Fixture f) { instrument.setFixture(f); });
        bench->show();
        const int result = startInstrument(p);
        if (result == 1) startAcqTimer(p, AsyncTimer::Mode::Manual);
        // This run has asked for the operator's badge already (the tests of it ask for it
        // themselves): a LOG here logs without one, as after Cancel.
        p.state.session.operatorAsked = true;
        window->syncNow();
        return result;
    }
    ~QtProgramBench()
    {
        p.desktop.shutDown();
        p.timer.stop();
        view.reset();
    }

    // One tick a second (or the time given) later, on the timer's thread; the GUI answers what
    // it asks meanwhile.
    void tick(double seconds = 1.0)
    {
        clock.advance(seconds);
        const long done = p.timer.ticksFinished();
        if (!p.timer.triggerTick()) return;
        while (p.timer.ticksFinished() == done) {
            QCoreApplication::processEvents();
            p.desktop.serveRequests();
        }
        QCoreApplication::processEvents();
        window->syncNow();
    }

    // The operator's hand on the fixtures of the simulated bench.
    void put(sim::Fixture f) { bench->findChild<QAbstractButton*>(QString::fromUtf8(sim::fixtureName(f)))->click(); }

    template <class W = QWidget>
    W* widget(const char* constant) const
    {
        return window->findChild<W*>(QString::fromUtf8(constant));
    }

    QAction* menuItem(const char* name) const { return menuItemNamed(*window, QString::fromUtf8(name)); }

    // The operator clicks a button, which must be shown and enabled, or chooses a menu item.
    void click(const char* button)
    {
        auto* w = widget<QPushButton>(button);
        ASSERT_NE(w, nullptr) << button;
        ASSERT_TRUE(w->isVisible() && w->isEnabled()) << button;
        w->click();
        window->syncNow();
    }
    void menu(const char* item)
    {
        QAction* a = menuItem(item);
        ASSERT_NE(a, nullptr) << item;
        ASSERT_TRUE(a->isEnabled()) << item;
        a->trigger();
        window->syncNow();
    }
};

}  // namespace kelvaro::test

// kelvaro-panel-preview: shows the panels of the user interface with a demonstration trace,
// for checking the look without an instrument.
//
//   kelvaro-panel-preview [--session | --in-session] [--screenshot PATH]
//
// --session shows the session panel over the dimmed main panel; --in-session lays the main
// panel out as during a defined session (the session-only controls shown); --screenshot saves
// a PNG of the whole window once it has been drawn, and exits.
#include <QApplication>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/panel_ids.h"
#include "ui/qt/qt_desktop.h"
#include "ui/qt/qt_look.h"
#include "ui/qt/qt_main_window.h"
#include "ui/ui_model.h"

namespace {

using namespace kelvaro;

// A plausible impedance profile over 90..120 in: the 50 Ohm probe, the coupon near 100 Ohm
// from 100 to 112 in with a gentle ripple, then the open end.
void demoTrace(std::vector<double>& x, std::vector<double>& y)
{
    constexpr int n = kMaxPlotPoints;
    x.resize(n);
    y.resize(n);
    auto step = [](double at, double edge, double rise) { return 0.5 * (1.0 + std::tanh((at - edge) / rise)); };
    for (int i = 0; i < n; ++i) {
        const double xi = 90.0 + 30.0 * i / (n - 1);
        double z = 50.0 + 51.0 * step(xi, 99.4, 0.35);
        z += 1.6 * std::sin(xi * 1.9) * step(xi, 100.0, 0.3) * (1.0 - step(xi, 112.0, 0.3));
        z -= 3.0 * std::exp(-std::pow((xi - 106.2) / 0.5, 2));
        z += 260.0 * step(xi, 114.6, 0.55);
        x[static_cast<size_t>(i)] = xi;
        y[static_cast<size_t>(i)] = z;
    }
}

void fillDemo(UiModel& model)
{
    std::vector<double> x, y;
    demoTrace(x, y);
    const int trace = model.plotXY(PANEL, PANEL_WAVEFORM, x, y, makeColor(255, 214, 10), LineWidth::Thin);
    // The pass/fail mask over the coupon.
    const std::vector<double> mx = {100.0, 100.0, 112.0, 112.0, 100.0};
    const std::vector<double> my = {90.0, 110.0, 110.0, 90.0, 90.0};
    const int mask = model.plotXY(PANEL, PANEL_WAVEFORM, mx, my, makeColor(40, 200, 90), LineWidth::Thin);
    model.setPlotSnapExcluded(PANEL, PANEL_WAVEFORM, mask, true);
    model.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, trace, 333);
    model.setCursorIndex(PANEL, PANEL_WAVEFORM, 2, trace, 667);

    model.setText(PANEL, PANEL_VERSION, "Kelvaro v" KELVARO_VERSION " / Q4 (preview)");
    model.setLabel(PANEL, PANEL_PASSFAIL, " PASS ");
    model.setButtonColour(PANEL, PANEL_PASSFAIL, makeColor(36, 168, 72));
    model.setTextColour(PANEL, PANEL_PASSFAIL, kWhite);
    model.setDouble(PANEL, PANEL_IMPED, 100.412);
    model.setDouble(PANEL, PANEL_MIN, 97.208);
    model.setDouble(PANEL, PANEL_MAX, 102.655);
    model.setText(PANEL, PANEL_TIMESTAMP, "2026-12-15  12:34:56");
    model.setText(PANEL, PANEL_MESSAGE, "> Initializing...\n> Instrument Q4 found\n> Internal calibration done"
                                        "\n> Acquired 1 record (1024 points)");
    model.setInt(PANEL, PANEL_LED, 1);
}

// Keeps the cursor readouts in step with the cursors, as the program does.
void showCursors(UiModel& model)
{
    for (int c = 1; c <= 2; ++c) {
        const CursorPoint p = model.getCursor(PANEL, PANEL_WAVEFORM, c);
        char text[64];
        std::snprintf(text, sizeof text, " %.3f in  |  %.3f Ohm", p.x, p.y);
        model.setText(PANEL, c == 1 ? PANEL_CURSOR1 : PANEL_CURSOR2, text);
    }
    const double d = model.getCursor(PANEL, PANEL_WAVEFORM, 2).x - model.getCursor(PANEL, PANEL_WAVEFORM, 1).x;
    char text[64];
    std::snprintf(text, sizeof text, " %.2f in (roundtrip)", d);
    model.setText(PANEL, PANEL_DISTANCE, text);
}

// The main panel as a running defined session shows it.
void showDefinedSession(UiModel& model)
{
    for (int c : {PANEL_QUICKSESSION, PANEL_ADVANCEDSESSION, PANEL_SPLITTER_7}) model.setVisible(PANEL, c, false);
    for (int c : {PANEL_ENDSESSION, PANEL_BOARDLABEL, PANEL_BOARD, PANEL_CUSTOMERLABEL, PANEL_CUSTOMER,
                  PANEL_PARTREVLABEL, PANEL_PARTREV, PANEL_COUPONS})
        model.setVisible(PANEL, c, true);
    model.setDimmed(PANEL, PANEL_LOGDATA, false);
    model.setText(PANEL, PANEL_SESSION, "LOT-4711");
    model.setText(PANEL, PANEL_BOARD, "PCB-0815");
    model.setText(PANEL, PANEL_CUSTOMER, "Acme Circuits");
    model.setText(PANEL, PANEL_PARTREV, "X-100 / C");
    const char* coupons[] = {"L3 100 Ohm diff", "L3 50 Ohm s/e", "L5 90 Ohm diff", "L5 50 Ohm s/e"};
    for (int i = 0; i < 4; ++i) model.insertListItem(PANEL, PANEL_COUPONS, i, coupons[i]);
    model.setListChecked(PANEL, PANEL_COUPONS, 0, true);
    model.setListIndex(PANEL, PANEL_COUPONS, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // Read before Qt sees them: Qt takes "-session" for its own session management.
    bool session = false, inSession = false;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--session") {
            session = true;
        } else if (arg == "--in-session") {
            inSession = true;
        } else if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: kelvaro-panel-preview [--session | --in-session] [--screenshot PATH]\n");
            return 2;
        }
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    applyKelvaroLook(app);

    UiModel model;
    model.loadPanel(PANEL);
    model.loadMenuBar(PANEL);
    model.loadPanel(SESSION);
    fillDemo(model);
    showCursors(model);

    model.setPanelHandler(CallbackId::onPanel, [&model](int, UiEvent event) {
        if (event == UiEvent::Close) model.quitUserInterface(0);
        return 0;
    });
    model.setControlHandler(CallbackId::onWaveform, [&model](int, int, UiEvent) {
        showCursors(model);
        return 0;
    });
    model.setMenuHandler(CallbackId::onExit, [&model](int, int, int) { model.quitUserInterface(0); });
    auto openSession = [&model](int, int, UiEvent) {
        model.setPanelDimmed(PANEL, true);
        model.displayPanel(SESSION);
        return 0;
    };
    auto closeSession = [&model](int, int, UiEvent) {
        model.hidePanel(SESSION);
        model.setPanelDimmed(PANEL, false);
        return 0;
    };
    model.setControlHandler(CallbackId::onAdvancedSession, openSession);
    model.setControlHandler(CallbackId::onCancelSession, closeSession);
    model.setControlHandler(CallbackId::onStartSession, closeSession);

    model.displayPanel(PANEL);
    if (session) openSession(PANEL, PANEL_ADVANCEDSESSION, UiEvent::Commit);
    if (inSession) showDefinedSession(model);

    QtMainWindow window(model);
    QtDesktop desktop(window);
    window.show();

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(300, &window, [&window, &model, screenshot] {
            window.syncNow();
            const bool saved = window.grab().save(screenshot, "PNG");
            if (!saved) std::fprintf(stderr, "kelvaro-panel-preview: cannot write %s\n", qPrintable(screenshot));
            model.quitUserInterface(saved ? 0 : 1);
        });
    }
    return window.run();
}

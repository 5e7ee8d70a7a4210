// kelvaro: drives the RIR Ezidozev time-domain reflectometer.
#include <QApplication>
#include <QIcon>

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qt_bench_window.h"
#include "files/qt/qt_pdf_report.h"
#include "app/qt_program_window.h"
#include "app/qt_remote_pump.h"
#include "app/qt_statistics_window.h"
#include "app/qt_window_place.h"
#include "base/clock.h"
#include "instrument/sim/simulated_instrument.h"
#include "instrument/usb_serial.h"
#include "program/callbacks.h"
#include "program/directories.h"
#include "program/display.h"
#include "program/link_factory.h"
#include "program/options.h"
#include "program/preferences.h"
#include "program/program.h"
#include "program/remote_control.h"
#include "program/report.h"
#include "program/startup.h"
#include "program/statistics.h"
#include "remote/control_socket.h"
#include "store/results_store.h"
#include "ui/late_desktop.h"
#include "ui/panel_ids.h"
#include "ui/qt/qt_busy_cursor.h"
#include "ui/qt/qt_look.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_signals.h"

using namespace kelvaro;

namespace {

// --report: the report of a session log on disk, made as END SESSION makes it, .docx and PDF,
// without a window or an instrument. The model is not known here: the page header shows the
// title alone. The PDF's fonts need a GUI application: one on the offscreen platform, so no
// display is needed. The paper is the one kelvaro.ini sets in the directory the session ran in.
int remakeReportCommand(int argc, char** argv, const std::string& log)
{
    // A command-line run: SIGINT and SIGTERM end it where it stands. The report is written
    // to a temporary name and renamed, so its name never holds half a document.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes about the desktop around it (no runtime directory, ...) are no concern of a
    // report made on the command line: stderr says what became of the report only.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "kelvaro: %s\n", qPrintable(text));
    });
    int qtArgc = std::min(argc, 1);
    const QGuiApplication app(qtArgc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const FileFaults none;
    QtPdfRenderer renderer;
    QtStatsChartPainter chartPainter;
    std::error_code ec;
    // The log is "sessions/<ID>/<board>_log.csv" in the directory the session ran in.
    const std::filesystem::path root =
        std::filesystem::absolute(log, ec).lexically_normal().parent_path().parent_path().parent_path();
    // The coupon marks of the PDF's graphs come from the results store the session ran beside,
    // when there is one (a remake never makes one).
    std::unique_ptr<ResultsStore> store;
    if (std::filesystem::is_regular_file(root / kResultsFile, ec)) {
        std::string error;
        store = ResultsStore::open(root / kResultsFile, &error);
    }
    const std::string key =
        std::filesystem::absolute(log, ec).lexically_normal().lexically_relative(root).generic_string();
    const RemadeReport r =
        remakeReport(log, 0, none, &renderer, reportPaperIn(root), store ? couponLookup(*store, key) : CouponLookup{},
                     {reportStatisticsIn(root), &chartPainter});
    if (r.result != 1) std::fprintf(stderr, "kelvaro: %s\n", r.error.c_str());
    // Not a log, or a log that does not open: neither document can be made.
    if (r.result == -3 || r.result == -2) return 1;
    if (r.pdfResult != 1) std::fprintf(stderr, "kelvaro: %s\n", r.pdfError.c_str());
    if (r.missingPictures > 0)
        std::fprintf(stderr, "kelvaro: %d picture(s) the log names could not be read; their pages have none.\n",
                     r.missingPictures);
    if (r.result == 1) std::printf("%s\n", r.reportPath.c_str());
    if (r.pdfResult == 1) std::printf("%s\n", r.pdfPath.c_str());
    return r.result == 1 && r.pdfResult == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all: from here on SIGINT and SIGTERM wait for the close path instead of ending
    // the process where it stands.
    installStopSignals();

    std::string error;
    const auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "kelvaro: %s\n%s", error.c_str(), usageText().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("Kelvaro v%s\n", KELVARO_VERSION);
        return 0;
    }
    if (!options->reportLog.empty()) return remakeReportCommand(argc, argv, options->reportLog);
    if (options->fromDesktop) {
        const std::optional<std::filesystem::path> dir = desktopWorkDir(std::getenv("HOME"), &error);
        if (!dir || chdir(dir->c_str()) != 0) {
            std::fprintf(stderr, "kelvaro: %s\n", dir ? "the Kelvaro folder could not be entered" : error.c_str());
            return 1;
        }
    }

    // The control socket first, while this is the only thread making files (its mode is set
    // through the umask): a path that is taken or unsafe ends the program before any window.
    int controlFd = -1;
    if (!options->controlPath.empty()) {
        controlFd = listenControlSocket(options->controlPath, &error);
        if (controlFd < 0) {
            std::fprintf(stderr, "kelvaro: %s\n", error.c_str());
            return 1;
        }
    }

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Qt sets the C locale from the environment; settings and CSV use printf formats with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    applyKelvaroLook(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelvaro-256.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvaro"));

    SystemClock clock;
    auto link = makeLink(*options, clock);
    LateDesktop services;
    Program p(*link, clock, services);
    QtPdfRenderer pdfRenderer;
    p.pdfRenderer = &pdfRenderer;
    QtStatsChartPainter chartPainter;
    p.chartPainter = &chartPainter;
    p.ending.stopSignalled = stopSignalArrived;
    p.results.serverUrl = options->resultsUrl;
    p.results.link = linkName(*options);
    loadInterface(p);
    registerCallbacks(p);

    // Remote control: commands run on the GUI thread as the controls do. The socket is served
    // once start-up is done; until then a client's lines wait. Removed at the end.
    std::unique_ptr<RemoteControl> remote;
    std::unique_ptr<QtRemotePump> remotePump;
    std::unique_ptr<ControlServer> control;
    if (controlFd >= 0) {
        remote = std::make_unique<RemoteControl>(p, services, linkName(*options));
        remotePump = std::make_unique<QtRemotePump>(*remote);
        control = std::make_unique<ControlServer>(
            controlFd, options->controlPath,
            [r = remote.get()](std::string line, ControlServer::Reply reply) { r->submit(std::move(line), std::move(reply)); });
    }

    QtProgramWindow view(p, services);
    QtMainWindow& window = view.window;
    window.setWindowTitle(QString::fromStdString(windowTitle("", linkName(*options))));
    // Where the operator left it; the first time, or when that place is of no use now (cut
    // short, too small, off the screens there are), fitted to the screen.
    const bool restored =
        restoreWindowPlace(window, savedWindowGeometry(p.workDir), QSize(kMinPanelWidth, kMinPanelHeight));
    window.show();
    window.syncNow();
    if (!restored) {
        QApplication::processEvents();
        window.fitScreen();
    }
    // Display > Statistics opens it beside the main window. The tick tells it of each reading:
    // it is set before the timer starts and cleared after the timer stopped.
    ResultsReadings storedReadings(p.results);
    QtStatisticsWindow statistics(p, storedReadings);
    statistics.setMainWindow(&window);
    setStatisticsView(p, &statistics);

    // On the simulated instrument, its bench sits beside the main window; it goes with main().
    std::unique_ptr<QtBenchWindow> bench;
    auto* simulated = options->link == Options::Link::Simulate
                          ? dynamic_cast<sim::SimulatedInstrument*>(link.get())
                          : nullptr;
    if (simulated) {
        bench = std::make_unique<QtBenchWindow>(simulated->fixture(),
                                                [simulated](sim::Fixture f) { simulated->setFixture(f); });
        bench->showBeside(window);
        // SIM:FIX chooses as the window does, and the window shows it.
        if (remote) remote->setSimulatedBench(simulated, [w = bench.get()](sim::Fixture f) { w->showFixture(f); });
    }
    QApplication::processEvents();

    // SIGINT and SIGTERM close the main panel as the operator would; one that arrives during
    // start-up is served by the first popup or when the event loop starts.
    QtSignalBridge stopSignals([&p] { p.ui.panelEvent(PANEL, UiEvent::Close); });
    // Opening, probing and calibrating the instrument takes a few seconds on the real link.
    const int started = [&p] {
        const BusyCursor busy;
        return startInstrument(p);
    }();
    if (started == -1) {
        const std::string why = link->openError();
        std::fprintf(stderr, "kelvaro: Error #1001: Could not initialize the RIR Ezidozev.%s%s\n",
                     why.empty() ? "" : " ", why.empty() ? "" : (why + ".").c_str());
        return 1;
    }
    window.setWindowTitle(QString::fromStdString(windowTitle(p.instrument.cal.model, linkName(*options))));
    startAcqTimer(p);
    if (control) control->start();

    const int code = window.run();
    // The window is gone: what the message log said goes to stderr too.
    if (const GeometrySave saved = saveWindowGeometry(p, window.saveGeometry().toBase64().toStdString());
        !saved.problem.empty())
        std::fprintf(stderr, "kelvaro: Error #2272: %s\n", saved.problem.c_str());
    // Waiting commands are answered; then the socket goes.
    if (remote) remote->shutDown();
    if (control) control->stop();
    // Nothing answers popups any more; a running tick is let finish before the link closes.
    p.desktop.shutDown();
    p.timer.stop();
    setStatisticsView(p, nullptr);
    closeUsbLink(p.instrument);
    return code;
}

// kelvaro-results: lists, imports and forwards the results store, and makes a lot's PDF report.
#include <QGuiApplication>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/qt/qt_pdf_report.h"
#include "program/preferences.h"
#include "store/results_tool.h"

namespace {

// One line of standard input; on a terminal, asked for with the prompt on stderr and not echoed.
std::optional<std::string> readPinLine(const std::string& prompt)
{
    termios saved {};
    const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << prompt << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!got) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The report's fonts need a GUI application: one on the offscreen platform, so no display
    // is needed; the other commands go without.
    std::unique_ptr<QGuiApplication> app;
    kelvaro::QtPdfRenderer renderer;
    kelvaro::ReportDrawing drawing;
    if (std::find(args.begin(), args.end(), "report") != args.end()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "kelvaro-results: %s\n", qPrintable(text));
        });
        static int qtArgc = 1;
        app = std::make_unique<QGuiApplication>(qtArgc, argv);
        std::setlocale(LC_NUMERIC, "C");
        drawing.renderer = &renderer;
        drawing.paperIn = kelvaro::reportPaperIn;
    }
    kelvaro::SupervisorAccess supervisors;
    supervisors.readPin = readPinLine;
    supervisors.askTwice = isatty(STDIN_FILENO) != 0;
    return kelvaro::runResultsTool(args, std::cout, std::cerr, drawing, supervisors);
}

// One running program: its state and what it reaches the outside world through. Only this
// room (and app/) takes the Program; the rooms below are handed what they touch: the
// instrument an Instrument, the measurement a Trace and plain values. Nothing lives in globals.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "base/async_timer.h"
#include "base/clock.h"
#include "base/ending.h"
#include "base/message_text.h"
#include "files/pdf_report.h"
#include "files/safe_file.h"
#include "instrument/instrument.h"
#include "measure/reading.h"
#include "program/results.h"
#include "program/statistics.h"
#include "program/state.h"
#include "program/traceability.h"
#include "ui/desktop.h"
#include "ui/scripted_desktop.h"
#include "ui/ui_model.h"

namespace kelvaro {

// The last reading judged, published whole each time it is judged (on the tick's thread or the
// GUI thread), so that a query or a LOG takes a consistent copy without holding up the tick. The
// panel shows it; READ?, WFM?, the caption, the log, the store and the reports take it from here.
struct ReadingBoard {
    mutable std::mutex mutex;
    Reading reading;                      // under mutex
    // The acquisition's settings and time, read once where it begins and where it is stamped,
    // for its judgement to publish with it (under mutex).
    ReadingSettings acquiring;
    LocalDateTime acquiredAt{0, 0, 0};

    Reading latest() const
    {
        const std::lock_guard lock(mutex);
        return reading;
    }
};

struct Program {
    // The thread that makes the Program is its GUI thread.
    Program(ByteLink& link, Clock& clock, DesktopServices& services,
            std::filesystem::path workDir = std::filesystem::current_path())
        : instrument(link, clock, ending), clock(clock), workDir(std::move(workDir)), desktop(services)
    {
    }
    // Without a desktop of its own the program answers popups from a script that is never
    // filled: for code that only drives the instrument.
    Program(ByteLink& link, Clock& clock, std::filesystem::path workDir = std::filesystem::current_path())
        : ownServices_(std::make_unique<ScriptedDesktop>()), instrument(link, clock, ending), clock(clock),
          workDir(std::move(workDir)), desktop(*ownServices_)
    {
    }

private:
    std::unique_ptr<ScriptedDesktop> ownServices_;   // declared first: desktop may refer to it

public:
    State state;
    // Whether the program is ending; main sets its stop signal. Start-up and the tick stop
    // talking to the instrument at once, before the exit path itself runs from the event loop.
    Ending ending;
    Instrument instrument;               // its link, calibration and raw record
    Clock& clock;
    std::filesystem::path workDir;       // where "user.ini", "sessions", "waveforms", ... live
    FileFaults fileFaults;               // all off; tests make writes fail here
    // Draws the PDF report (the Qt view's writer; tests record it). None: no PDF is made.
    PdfRenderer* pdfRenderer = nullptr;
    // Paints the I-MR charts of the .docx report's statistics page (the Qt view's). None: that
    // page has the table alone.
    StatsChartPainter* chartPainter = nullptr;
    // The statistics window (the Qt view's; tests record it). None: Display > Statistics is dimmed.
    StatisticsView* statisticsView = nullptr;
    // GUI thread: while set, the messages the GUI thread writes are kept here too (a remote
    // command answers with the failure it reported).
    std::vector<CapturedMessage>* capturedMessages = nullptr;
    ReadingBoard displayed;              // the last reading judged, for queries
    UiModel ui;                          // panels, controls, menu bar and graph
    Desktop desktop;                     // popups, file dialogs, pictures, printing
    Results results;                     // the results store and its forwarding
    Traceability trace{clock};           // when verification and calibration fall due; LOG's lockout
    AsyncTimer timer;                    // the one-second tick; last, so it stops first
};

}  // namespace kelvaro

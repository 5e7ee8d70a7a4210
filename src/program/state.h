// Program-wide state: every value the panel, the sessions and the tick keep, with its width and
// initial value; the instrument's own (link, calibration, raw record) is kept by the Instrument
// and the trace by the measurement's Trace. One State lives per running program (inside
// Program); tests make a fresh one each.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"
#include "base/stopwatch.h"
#include "files/pdf_report.h"
#include "files/session_text.h"
#include "measure/hands_free.h"
#include "measure/judgement.h"
#include "measure/trace.h"
#include "measure/verdict.h"
#include "program/trace_preferences.h"

namespace kelvaro {

// A recalibration the next tick is asked for: none; one without a message (the first tick's, or
// a channel change's); one reported in the message box (the operator's); or one only when the
// last is older than 30 s (before an acquisition asked for).
enum class CalRequest { None, Silent, Reported, WhenStale };

// Timer hand-shake and timing. The flags both threads write without waiting are atomics.
struct TimerState {
    std::atomic<int> asyncAcqCount{0};    // pending acquisition requests
    std::atomic<CalRequest> calRequest{CalRequest::Silent};
    std::atomic<int> timerLock{0};        // 1 while a tick runs
    // Acquisitions begun and completed since start-up: a remote ACQ answers once one that began
    // after it has completed.
    std::atomic<long> acquisitionsBegun{0};
    std::atomic<long> acquisitionsDone{0};
    // Changes to what a reading means (channel, limits, window, coupon, filter, dielectric,
    // averaging, zero, calibration, a coupon pick), counted; and the count in force when the
    // last completed acquisition began. A reading is of the settings in force when the two agree.
    std::atomic<long> settingsChanges{0};
    std::atomic<long> acquiredUnder{0};
    Stopwatch stopwatch;
};

// Handles of the panels, menu bar and control arrays, and the main panel size.
struct UiHandles {
    int panelHandle = 0;
    int sessionHandle = 0;
    int menuHandle = 0;
    int bottomHandle = 0;
    int rightHandle = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    // The line under the verdict holds a judged reading's reason (where a FAIL fails, a coupon
    // too short); false while it is empty.
    bool reasonShown = false;
};

// Acquisition and display settings kept beside their panel controls.
struct SettingsState {
    double dielK = 2.3;
    double xStart = 110.0, xEnd = 150.0;               // absolute inches
    double xStartDefault = 0.0, xEndDefault = 0.0;
    double xZero = 0.0;
    double couponStart = 0.0, couponEnd = 0.0;         // absolute inches
    double couponStartDefault = 0.0, couponEndDefault = 0.0;
    int filterWidth = 200;                             // ps
    int yUnits = 2;                                    // 2 = Ohm, else reflection coefficient
    int xUnits = 3;
    std::array<double, 4> minWidth{0.2, 0.6, 1.0, 10.0};
    std::array<double, 4> minCouponWidth{0.1, 0.3, 0.5, 4.0};
    double ymin = 0.0, ymax = 0.0;                     // Ohm
    int testMode = 0;
    // 1 once start-up has loaded "user.ini", or found none, or replaced a rejected one with the
    // defaults: from then on the panel holds the operator's settings, and only then does exit
    // write them back. A file that is there but could not be read is left alone.
    int loaded = 0;
};

// The stored waveform, recalled beside the live trace.
struct StoredTrace {
    Record wfmRecall{};
    Record wfmRecallX{};
};

// Plot handles on the impedance graph; 0 = no plot.
struct PlotHandles {
    int livePlot = 0;
    int storedPlot = 0;
    int probeOpenPlot = 0;
    int couponOpenPlot = 0;
    int lowerLimitPlot = 0;
    int upperLimitPlot = 0;
    bool zoomToLimits = false;   // Display > Zoom to Limits: the y axis follows the limits
};

struct Timestamps {
    char timestamp[32] = {};
    char timestampDisplay[32] = {};
    char timestampLog[32] = {};
};

// A LOG that waits for its reading: one acquired under the settings in force and, when the
// preference asks for it, begun after the click.
struct LogWait {
    bool pending = false;
    long after = -1;                      // acquisitions begun at the click; -1: any will do
    bool remote = false;                  // a remote LOG: its command serves and answers it
    // A quick session's serial as it was when LOG was pressed: the field may hold the next
    // scan by the time the reading is there.
    std::optional<std::string> serial;
};

// The program's own preferences ("kelvaro.ini"), beside the operator's settings.
struct Preferences {
    // LOG takes an acquisition that began after the click, not the one on display.
    bool logFreshAcquisition = true;
    // A FAIL reading logged sounds the desktop's bell.
    bool failBeep = false;
    // After a LOG in a defined session the next coupon not yet logged is picked.
    bool autoAdvance = true;
    // An empty serial in a quick session is refused instead of asked about.
    bool emptySerialRefused = false;
    // The key that selects Session > Log Reading (a footswitch sends one), in Qt's portable text.
    std::string logKey = "F9";
    // The results server every reading is forwarded to (a libpq URL or service name); empty: none.
    std::string resultsUrl;
    // The paper of the PDF report: by the locale unless set.
    PdfPaper reportPaper = PdfPaper::Locale;
    // The .docx report ends with a page of statistics by coupon class.
    bool reportStatistics = false;
    // The reasons Void Last Reading offers, "Other" (a text typed) after them.
    std::vector<std::string> voidReasons = {"Probe not on the coupon", "Wrong coupon measured", "Coupon damaged",
                                            "Probe or cable fault", "Logged by mistake"};
    // LOG refuses a reading that measured no coupon (NO CONTACT, SHORT): on by default, since a
    // lifted probe logged as a failed board is a wrong record of a board never measured.
    bool refuseNoContact = true;
    // How a reading's verdict is decided against the limits, and the expanded uncertainty U the
    // guarded and bands rules apply (Ohm, or % of the nominal).
    DecisionRule decisionRule = DecisionRule::Simple;
    double uncertainty = kDefaultUncertaintyPercent;
    UncertaintyUnit uncertaintyUnit = UncertaintyUnit::Percent;
    // FAIL when the maximum minus the minimum over the judged stretch exceeds it (Ohm); 0: off.
    double spreadLimit = 0.0;
    // The operator's badge, kept between runs; empty: none given.
    std::string operatorBadge;
    // LOG is refused while no operator is given (off by default: asked for at a run's first LOG).
    bool operatorRequired = false;
    // When calibration and verification fall due, the lockout of LOG, the standards verified on.
    TracePreferences trace;
    // Hands free at start, and how near two acquisitions' averages must be for a touch to log.
    bool handsFree = false;
    double handsFreeTolerance = HandsFree::kDefaultTolerance;   // Ohm
};

// The channel and limits a reading is judged against.
struct JudgedSetup {
    int chan = 0;
    double lower = 0.0, upper = 0.0;
};

// The verdict box held at a reading while what readings are judged against changes
// (program/verdict_box.h). Written apart from the tick, ended by it.
struct VerdictHold {
    std::atomic<bool> held{false};
    std::atomic<long> after{0};           // acquisitions begun when it was held
};

// The logging session open: none, a quick session (serials), or a defined one (boards of coupons).
enum class SessionKind { None, Quick, Defined };

struct SessionState {
    SessionKind active = SessionKind::None;
    SessionDefinition definition{};
    int readingCount = 0;
    int logLines = 0;                     // lines in the session's log, its header included
    int failedCount = 0;                  // of those, the readings logged as FAIL
    std::set<std::string> serialsLogged;  // quick session: each serial logged in it
    // Quick session: the last serial given was refused, and none is in force until the next.
    bool serialRefused = false;
    std::array<int, kCouponCount> couponLogged{};
    std::array<bool, kCouponCount> couponPassed{};   // the verdict of each coupon's last LOG
    // Coupons whose every reading of this board is voided: shown VOID, and due again.
    std::array<bool, kCouponCount> couponVoided{};
    // The readings logged in this session and not voided, by their log line: the coupon
    // (-1 in a quick session), the serial and the verdict. A void takes its line out.
    struct Logged {
        int coupon = -1;
        std::string serial;
        bool passed = false;
    };
    std::map<int, Logged> loggedLines;
    int voidedCount = 0;                  // the readings voided in this session
    // The coupon (0..15) each item of the main panel's coupon list stands for: the list holds
    // the defined coupons only, in order, so a coupon after an undefined one is still itself.
    std::array<int, kCouponCount> couponOfItem{};
    char sessionDir[kPathLength] = {};
    char readingsDir[kPathLength] = {};
    char logPath[kPathLength] = {};
    char reportPath[kPathLength] = {};
    char projectDir[kPathLength] = {};
    int firstDefinitionsBrowse = 1;
    LogWait logWait{};
    // The operator's badge was asked for at this run's first LOG (it is asked once a run).
    bool operatorAsked = false;
    // The operator's own channel and limits, kept apart while a defined session's coupons set
    // theirs, and put back when it closes: what a quick session and the idle panel judge against.
    std::optional<JudgedSetup> operatorSetup;
};

struct FileDialogState {
    int firstImagesBrowse = 1;
    int firstDatalogsBrowse = 1;
    int firstWaveformsBrowse = 1;
    int firstSettingsBrowse = 1;
    char filePath[kPathLength] = {};
};

// What readings depend on as the audit trail last saw it in the running session
// (program/audit_trail.h).
struct AuditState {
    bool on = false;
    std::string logPath;                  // the session's log: another session is looked at anew
    std::string pick;                     // the coupon picked in a defined session
    std::vector<std::pair<std::string, std::string>> values;   // what, value
};

// Hands free: each touch of the probe on a coupon logged by itself.
struct HandsFreeState {
    std::atomic<bool> on{false};
    // A quick session's serial scanned (its Enter) since the last log: the next touch logs it.
    std::atomic<bool> armed{false};
    // The acquisition (by acquisitionsDone) whose reading settled, waiting for the GUI thread to
    // log it; -1: none. The tick acquires nothing while one waits, so the reading logged is it.
    std::atomic<long> due{-1};
    // The acquisition hands free logged last: READ? says whether the shown reading is it.
    std::atomic<long> logged{-1};
    // The tick's, and the GUI thread's only apart from the tick.
    HandsFree touch;
    HandsFreePhase shown = HandsFreePhase::WaitingForContact;   // the phase the panel says
};

struct State {
    TimerState timer;
    UiHandles ui;
    SettingsState settings;
    Trace wfm;                            // the acquired trace
    StoredTrace stored;
    PlotHandles plots;
    MaskState mask;
    Timestamps stamps;
    SessionState session;
    FileDialogState files;
    Preferences prefs;
    VerdictHold verdictHold;
    AuditState audit;
    HandsFreeState handsFree;
};

}  // namespace kelvaro

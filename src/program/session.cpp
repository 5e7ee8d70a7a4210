#include "program/session.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "files/safe_file.h"
#include "base/time_text.h"
#include "files/session_log.h"
#include "files/session_paths.h"
#include "files/session_text.h"
#include "files/work_dir.h"
#include "program/accessors.h"
#include "program/directories.h"
#include "program/exports.h"
#include "program/log_request.h"
#include "program/messages.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "program/results.h"
#include "program/report.h"
#include "program/session_panel.h"
#include "program/timer_protocol.h"
#include "program/verdict_box.h"
#include "session/session_files.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

namespace fs = std::filesystem;

constexpr int kRefusedText = -8;

enum class Layout { Idle, Quick, Defined };

constexpr int kBoardGroup[] = {PANEL_BOARDLABEL,    PANEL_BOARD,        PANEL_CUSTOMERLABEL,
                               PANEL_CUSTOMER,      PANEL_PARTREVLABEL, PANEL_PARTREV};

// The main panel's session controls for each state. REPORT and REPORT PDF are hidden during a
// session and left as they are at the close, which shows each when its document was written.
void showLayout(UiModel& ui, Layout layout)
{
    const bool running = layout != Layout::Idle;
    ui.setDimmed(PANEL, PANEL_LOGDATA, !running);
    ui.setVisible(PANEL, PANEL_QUICKSESSION, !running);
    ui.setVisible(PANEL, PANEL_ADVANCEDSESSION, !running);
    if (running) ui.setVisible(PANEL, PANEL_VIEWREPORT, false);
    if (running) ui.setVisible(PANEL, PANEL_VIEWREPORTPDF, false);
    ui.setVisible(PANEL, PANEL_ENDSESSION, running);
    if (!running) {
        ui.setText(PANEL, PANEL_SESSION, "No active log session");
        ui.setText(PANEL, PANEL_SERIAL, "");
    }
    ui.setVisible(PANEL, PANEL_SERIAL, layout == Layout::Quick);
    ui.setHint(PANEL, PANEL_SERIAL, "");
    for (const int control : kBoardGroup)
        ui.setVisible(PANEL, control, layout == Layout::Defined);
    ui.setVisible(PANEL, PANEL_COUPONS, layout == Layout::Defined);
    ui.setVisible(PANEL, PANEL_SERIALS, layout == Layout::Quick);
    ui.setVisible(PANEL, PANEL_NEXTBOARD, layout == Layout::Defined);
    if (layout != Layout::Quick) ui.setVisible(PANEL, PANEL_SPLITTER_7, layout == Layout::Idle);
}

constexpr char kLogExists[] = "Log with same name already exists. Enter unique Session ID or Board ID.";

// Whether a session's log is there already, as any kind of file.
bool logExists(Program& p, const SessionPaths& paths)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(inWorkDir(p.workDir, paths.log), ec));
}

// The paths become the session's only once it has started: a refused start leaves those of
// the last session, whose report REPORT opens.
void setPaths(SessionState& s, const SessionPaths& paths)
{
    copyText(s.sessionDir, paths.dir);
    copyText(s.readingsDir, paths.readings);
    copyText(s.logPath, paths.log);
    copyText(s.reportPath, paths.report);
}

// A new log with its header line, in the working directory.
HeaderResult writeLogHeader(Program& p, const std::string& logPath, const char* header)
{
    return writeHeader(inWorkDir(p.workDir, logPath), header, p.fileFaults);
}

// The directories a start made: a start that fails takes them away again, when still empty.
struct MadeDirs {
    bool session = false, readings = false;
};

// Makes the session's directories: "sessions" too, should it have gone since start-up.
MadeDirs makeSessionDirs(Program& p, const SessionPaths& paths)
{
    createDir(p, std::string(kSessionsFolder), kMessageSilent);
    MadeDirs made;
    made.session = createDir(p, paths.dir, kMessageSilent) == 1;
    made.readings = createDir(p, paths.readings, kMessageSilent) == 1;
    return made;
}

void removeMadeDirs(Program& p, const SessionPaths& paths, MadeDirs made)
{
    if (made.readings) removeEmptyDir(inWorkDir(p.workDir, paths.readings));
    if (made.session) removeEmptyDir(inWorkDir(p.workDir, paths.dir));
}

void removeEmptySession(Program& p)
{
    const SessionState& s = p.state.session;
    const bool logRemoved = std::remove(inWorkDir(p.workDir, s.logPath).c_str()) == 0;
    bool dirRemoved = true;
    const fs::path dir = inWorkDir(p.workDir, s.sessionDir);
    if (!holdsFiles(dir)) {
        // Each one only when empty: a picture kept from a reading that failed to log stays.
        dirRemoved = removeEmptyDir(inWorkDir(p.workDir, s.readingsDir)) && removeEmptyDir(dir);
    }
    if (!logRemoved) writeMessage(p, 2091, "Empty log file could not be deleted.", kMessageLog);
    else if (!dirRemoved) writeMessage(p, 2092, "Empty log directory could not be deleted.", kMessageLog);
    else writeMessage(p, 0, "Empty session file deleted.", kMessageLog);
}

// A defined session's close: the channel and limits the operator had before it are in force
// again, so that neither the idle panel, nor "user.ini" at exit, nor the next quick session
// judges by the last coupon's. The box holds until a reading under them is judged.
void putBackOperatorSetup(Program& p)
{
    SessionState& s = p.state.session;
    if (!s.operatorSetup) return;
    const JudgedSetup own = *s.operatorSetup;
    s.operatorSetup.reset();
    const int channel = checkedChannel(p.ui);
    // The same as the last coupon's: nothing changes, a reading on display still counts.
    constexpr double kSameLimit = 0.0005;   // the fields' last digit, halved
    if (channel == own.chan && std::fabs(getLimitMin(p.ui) - own.lower) < kSameLimit &&
        std::fabs(getLimitMax(p.ui) - own.upper) < kSameLimit)
        return;
    holdVerdict(p);
    setChan(p, own.chan);
    setLimitMin(p.ui, own.lower);
    setLimitMax(p.ui, own.upper);
    fitLimits(p);
    refreshMask(p, 1);
    testMask(p);
    if (checkedChannel(p.ui) != channel) channelRequest(p.state.timer);
    else settingsChangedRequest(p.state.timer, p.ui);
}

}  // namespace

void clearReadings(SessionState& s)
{
    s.readingCount = 0;
    s.failedCount = 0;
    s.serialsLogged.clear();
    s.serialRefused = false;
    s.loggedLines.clear();
    s.voidedCount = 0;
}

namespace {

// The running session as the operator knows it: "LOT42 / BOARD7" (session / board), or the
// quick session's date-and-time ID.
std::string sessionName(Program& p)
{
    const SessionState& s = p.state.session;
    if (s.active == SessionKind::Defined) return std::string(s.definition.sessionId) + " / " + s.definition.boardId;
    return p.ui.getText(PANEL, PANEL_SESSION);
}

}  // namespace

std::string sessionTally(const SessionState& s)
{
    if (s.readingCount == 0) return "No readings logged.";
    if (s.voidedCount > 0) {
        // Voided readings counted apart: a FAIL taken back is neither a failure nor a pass.
        const int passed = s.readingCount - s.failedCount - s.voidedCount;
        return std::to_string(s.readingCount) + (s.readingCount == 1 ? " reading" : " readings") + " logged: " +
               std::to_string(passed) + " PASS, " + std::to_string(s.failedCount) + " FAIL, " +
               std::to_string(s.voidedCount) + " VOID.";
    }
    return std::to_string(s.readingCount) + (s.readingCount == 1 ? " reading" : " readings") + " logged, " +
           std::to_string(s.failedCount) + " failed.";
}

namespace {

// The question, then what the session holds; true for yes. No session: nothing to ask.
bool askAboutSession(Program& p, const std::string& title, const std::string& question)
{
    if (p.state.session.active == SessionKind::None) return true;
    return p.desktop.confirmPopup(title, question + "\n\n" + sessionTally(p.state.session)) == 1;
}

}  // namespace

bool confirmEndSession(Program& p)
{
    return askAboutSession(p, "End Session", "End session " + sessionName(p) + "?");
}

bool confirmResetDuringSession(Program& p)
{
    return askAboutSession(p, "Reset Defaults", "Reset every setting to its default and end session " +
                                                    sessionName(p) + "?");
}

int startQuickSession(Program& p)
{
    SessionState& s = p.state.session;
    const LocalDateTime t = p.clock.localDateTime();
    const std::string id = fileStamp(t);
    const SessionPaths paths = sessionPaths(id, "");

    const MadeDirs made = makeSessionDirs(p, paths);
    if (!made.readings) {
        removeMadeDirs(p, paths, made);
        writeMessage(p, 2051, "Log directory could not be created.", kMessageLog);
        return -1;
    }
    const HeaderResult header = writeLogHeader(p, paths.log, kQuickLogHeader);
    if (header != HeaderResult::Written) removeMadeDirs(p, paths, made);
    switch (header) {
    case HeaderResult::NotCreated:
        writeMessage(p, 2052, "Log file could not be created.", kMessageLog);
        return -2;
    case HeaderResult::NotWritten:
        writeMessage(p, 2053, "Log file headers could not be written.", kMessageLog);
        return -3;
    case HeaderResult::NotClosed:
        writeMessage(p, 2054, "File not closed after header write.", kMessageLog);
        return -4;
    case HeaderResult::Written:
        break;
    }
    setPaths(s, paths);
    writeMessage(p, 0, "Log File Created:./" + paths.log, kMessageLog);
    showLayout(p.ui, Layout::Quick);
    p.ui.setText(PANEL, PANEL_SESSION, id);
    p.ui.clearList(PANEL, PANEL_SERIALS);
    p.ui.setLabel(PANEL, PANEL_SERIALS, "Logged: 0");
    // The operator scans (or types) the first serial straight away.
    p.ui.setActiveControl(PANEL, PANEL_SERIAL);
    s.active = SessionKind::Quick;
    clearReadings(s);
    s.logLines = 1;
    storeSession(p);
    // What its readings are judged against, said before the first is logged.
    writeMessage(p, 0, "Quick session judged on " + judgedAgainst(p.ui) + ".", kMessageLog);
    showMeasuredName(p);
    return 1;
}

int startSession(Program& p)
{
    SessionState& s = p.state.session;
    std::optional<std::string> problem = readSessionPanel(p);
    if (const int checked = checkSessionDefinition(p); checked != 1) return checked;
    if (!problem) problem = sessionTextProblem(p);
    if (problem) {
        writeMessage(p, 2078, *problem, kMessageSession);
        return kRefusedText;
    }

    const SessionDefinition& d = s.definition;
    const SessionPaths paths = sessionPaths(d.sessionId, d.boardId);
    const MadeDirs made = makeSessionDirs(p, paths);
    if (logExists(p, paths)) {
        removeMadeDirs(p, paths, made);
        writeMessage(p, 2077, kLogExists, kMessageSession);
        s.active = SessionKind::None;
        clearReadings(s);
        return -7;
    }
    const HeaderResult header = writeLogHeader(p, paths.log, kDefinedLogHeader);
    if (header != HeaderResult::Written) removeMadeDirs(p, paths, made);
    if (header == HeaderResult::NotCreated) {
        s.active = SessionKind::None;
        clearReadings(s);
        writeMessage(p, 2074, "Session log file could not be created.", kMessageSession);
        return -4;
    }
    p.ui.setText(SESSION, SESSION_ERROR, "");
    if (header == HeaderResult::NotWritten) {
        writeMessage(p, 2075, "Could not write to log file..", kMessageLog);
        return -5;
    }
    if (header == HeaderResult::NotClosed) {
        writeMessage(p, 2076, "Could not close log file..", kMessageLog);
        return -6;
    }

    setPaths(s, paths);
    p.ui.hidePanel(SESSION);
    p.ui.setPanelDimmed(PANEL, false);
    p.ui.setText(PANEL, PANEL_SESSION, d.sessionId);
    p.ui.setText(PANEL, PANEL_BOARD, d.boardId);
    p.ui.setText(PANEL, PANEL_CUSTOMER, d.customer);
    p.ui.setText(PANEL, PANEL_PARTREV, std::string(d.part) + " / " + d.revision);

    p.ui.clearList(PANEL, PANEL_COUPONS);
    int items = 0;
    for (int n = 0; n < kCouponCount; ++n) {
        if (d.coupons[n].label[0] == '\0') continue;
        p.ui.insertListItem(PANEL, PANEL_COUPONS, -1, d.coupons[n].label);
        s.couponOfItem[items++] = n;
    }
    showLayout(p.ui, Layout::Defined);
    p.ui.setListIndex(PANEL, PANEL_COUPONS, 0);
    p.ui.setActiveControl(PANEL, PANEL_COUPONS);
    writeMessage(p, 0, "Log file created:./" + std::string(s.logPath), kMessageLog);
    s.active = SessionKind::Defined;
    clearReadings(s);
    s.couponLogged.fill(0);
    s.couponVoided.fill(false);
    s.logLines = 1;
    storeSession(p);
    // The operator's own channel and limits, which the coupons' own replace until the close.
    if (!s.operatorSetup) s.operatorSetup = JudgedSetup{checkedChannel(p.ui), getLimitMin(p.ui), getLimitMax(p.ui)};
    loadCoupon(p);
    return 1;
}

int cancelSession(Program& p)
{
    resetSessionPanel(p);
    p.ui.hidePanel(SESSION);
    p.ui.setPanelDimmed(PANEL, false);
    return 1;
}

int closeSession(Program& p)
{
    SessionState& s = p.state.session;
    if (s.active == SessionKind::None) {
        writeMessage(p, 2093, "No active log session to close.", kMessageLog);
        return -3;
    }
    // A LOG still waiting for its reading belongs to this session: it ends unlogged.
    dropLogRequest(p);
    int result = 1;
    if (s.readingCount > 0 || logHoldsReadings(inWorkDir(p.workDir, s.logPath))) {
        // REPORT opens the report just written; with none written it would open nothing.
        const int report = saveReport(p);
        p.ui.setVisible(PANEL, PANEL_VIEWREPORT, report == 1);
        // The PDF beside it, whether or not the .docx got written; REPORT PDF opens it.
        const bool pdf = savePdfReport(p) == 1;
        p.ui.setVisible(PANEL, PANEL_VIEWREPORTPDF, pdf);
        p.ui.setMenuDimmed(MENUBAR_SESSION_REPORTPDF, !pdf);
        if (report != 1) result = report;
        writeMessage(p, 0, "Session file closed. Data can be found in:\n   ./" + std::string(s.sessionDir),
                     kMessageLog);
    } else {
        removeEmptySession(p);
    }
    putBackOperatorSetup(p);
    s.active = SessionKind::None;
    showLayout(p.ui, Layout::Idle);
    showMeasuredName(p);
    s.couponLogged.fill(0);
    s.couponVoided.fill(false);
    p.ui.clearList(PANEL, PANEL_COUPONS);
    resetSessionPanel(p);
    return result;
}

namespace {

std::optional<BoardRefusal> nextBoardRefusal(Program& p, const std::string& boardId)
{
    if (auto problem = lengthProblem("Board ID", boardId, kMaxSessionText)) return BoardRefusal{2078, *problem};
    if (auto problem = fileNameProblem("Board ID", boardId)) return BoardRefusal{2078, *problem};
    if (auto problem = formulaProblem("Board ID", boardId)) return BoardRefusal{2078, *problem};
    if (logExists(p, sessionPaths(p.state.session.definition.sessionId, boardId))) return BoardRefusal{2077, kLogExists};
    return std::nullopt;
}

}  // namespace

namespace {

// The coupons of the board without a valid reading, in list order, a voided one said so:
// "SE50 (voided), DIFF100"; and how many.
std::pair<std::string, int> dueCoupons(Program& p)
{
    const SessionState& s = p.state.session;
    std::string due;
    int count = 0;
    const int items = std::min(p.ui.listCount(PANEL, PANEL_COUPONS), kCouponCount);
    for (int item = 0; item < items; ++item) {
        const int coupon = s.couponOfItem[item];
        if (s.couponLogged[coupon] != 0) continue;
        if (count++ > 0) due += ", ";
        due += p.ui.listLabel(PANEL, PANEL_COUPONS, item);
        if (s.couponVoided[coupon]) due += " (voided)";
    }
    return {due, count};
}

}  // namespace

std::optional<std::string> askNextBoard(Program& p)
{
    const auto [due, dueCount] = dueCoupons(p);
    const std::string ask = (due.empty() ? std::string() : "No valid reading yet: " + due + ".\n") +
                            "Board ID of the next board:";
    std::string text = ask;
    for (;;) {
        const std::optional<std::string> answer = p.desktop.textPopup("Next Board", text, "");
        if (!answer || answer->empty()) return std::nullopt;
        const std::optional<BoardRefusal> refusal = nextBoardRefusal(p, *answer);
        if (!refusal) {
            if (due.empty()) return answer;
            // A board not complete closes only when the operator says so: a scanner's Enter
            // answers No, and the board stays open.
            const std::string board = p.state.session.definition.boardId;
            const bool close = p.desktop.confirmPopup("Next Board", "No valid reading of " + due + " on " + board +
                                                                        ".\n\nClose " + board + (dueCount == 1 ? " without it" : " without them") +
                                                                        " and start " + *answer + "?",
                                                      true) == 1;
            return close ? answer : std::nullopt;
        }
        // Refused before anything closes: the board stays open and the operator tries another.
        writeMessage(p, refusal->code, refusal->text, kMessageLog);
        text = refusal->text + "\n" + ask;
    }
}

int nextBoard(Program& p, const std::string& boardId)
{
    SessionState& s = p.state.session;
    if (s.active != SessionKind::Defined) return -9;
    SessionDefinition next = s.definition;
    copyText(next.boardId, boardId);
    // A report that could not be written leaves the log, which the report is made again from.
    if (closeSession(p) == -3) return -9;
    s.definition = next;
    showDefinition(p);
    const int started = startSession(p);
    // The definitions stay on the session panel, its error line saying why: the operator
    // corrects the Board ID and starts, or cancels.
    if (started != 1) showSession(p);
    return started;
}

void listLoggedSerial(UiModel& ui, const SessionState& s, const std::string& serial, const std::string& verdict)
{
    ui.insertListItem(PANEL, PANEL_SERIALS, 0, serial);
    ui.setListNote(PANEL, PANEL_SERIALS, 0, verdict);
    ui.setListIndex(PANEL, PANEL_SERIALS, 0);
    ui.setLabel(PANEL, PANEL_SERIALS, "Logged: " + std::to_string(s.readingCount) + ", " +
                                            std::to_string(s.failedCount) + " failed");
}

}  // namespace kelvaro

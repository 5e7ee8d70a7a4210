/*
 * Moves a session's definition between the session panel, definitions files and
 * p.state.session.definition, then applies its coupons to the live measurement. Loading parses a
 * file into the state and redraws the panel from it; saving goes from the panel to a file and
 * leaves the state alone. Before a start, readSessionPanel has to fill the state, because
 * checkSessionDefinition and sessionTextProblem look only there. Once a session runs, the coupon
 * list drives the rest: list positions are translated to coupons through couponOfItem, and a pick
 * leads to loadCoupon, which sets channel, limits and geometry.
 */
#include "program/session_panel.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "files/read_file.h"
#include "files/safe_file.h"
#include "files/session_text.h"
#include "files/work_dir.h"
#include "program/accessors.h"
#include "program/exports.h"
#include "program/file_dialog.h"
#include "program/messages.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "program/verdict_box.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// Control IDs are computed, not looked up, so the panel's IDs must run on from SESSION_COUPON1 in
// blocks of six, in the order of Column. The mode of the third coupon (index 2) is SESSION_COUPON1
// + 6 * 2 + 3, that is 15 past the first.
constexpr int kRowControls = 6;
enum Column { kLabel, kSpec, kTolerance, kMode, kTrace, kSpace };

int rowControl(int coupon, Column column) { return SESSION_COUPON1 + kRowControls * coupon + column; }

struct TextField {
    int control;
    const char* name;
    // A pointer to a member array carries the array's size in its type, so a text can join the
    // table only if it is as long as sessionId.
    char (SessionDefinition::*field)[sizeof(SessionDefinition::sessionId)];
};

// The order matters to the operator: the checks that walk this table stop at, or keep, the first
// problem they find.
constexpr TextField kTextFields[] = {
    {SESSION_ID, "Session ID", &SessionDefinition::sessionId},
    {SESSION_BOARD, "Board ID", &SessionDefinition::boardId},
    {SESSION_CUSTOMER, "Customer", &SessionDefinition::customer},
    {SESSION_PART, "Part", &SessionDefinition::part},
    {SESSION_REVISION, "Revision", &SessionDefinition::revision},
};

std::string couponName(int coupon)
{
    return "Label of Coupon #" + std::to_string(coupon + 1);
}

void showRow(UiModel& ui, int coupon, bool visible)
{
    for (int c = kLabel; c <= kSpace; ++c)
        ui.setVisible(SESSION, rowControl(coupon, static_cast<Column>(c)), visible);
}

void writeRow(UiModel& ui, int coupon, const CouponDefinition& c)
{
    ui.setText(SESSION, rowControl(coupon, kLabel), c.label);
    ui.setDouble(SESSION, rowControl(coupon, kSpec), c.spec);
    ui.setDouble(SESSION, rowControl(coupon, kTolerance), c.tolerance);
    ui.setInt(SESSION, rowControl(coupon, kMode), c.mode == 1 ? 1 : 0);
    ui.setDouble(SESSION, rowControl(coupon, kTrace), c.trace);
    ui.setDouble(SESSION, rowControl(coupon, kSpace), c.space);
}

// Declared ahead because saveDefinitions and readSessionPanel use them before their bodies, which
// stand in the second unnamed namespace below.
std::optional<std::string> readPanel(Program& p, SessionDefinition* out);
std::optional<std::string> definitionsFileProblem(const SessionDefinition& d);

// Reads a whole definitions file, up to the most a valid one can need.
int readDefinitionsFile(Program& p, const std::string& path, SessionDefinition* out)
{
    const FileRead file = readFileUpTo(inWorkDir(p.workDir, path), kMaxDefinitionsRead);
    if (!file.opened) {
        writeMessage(p, 2031, openFailureText("Error opening definitions file.", file), kMessageSession);
        return -1;
    }
    // Tested before readFailed, so a file that fails both ways is reported as 2032, not 2031.
    if (file.closeFailed) {
        writeMessage(p, 2032, "Error closing definitions file.", kMessageSession);
        return -2;
    }
    // A file that opens and then does not read: for the operator it did not open.
    if (file.readFailed) {
        writeMessage(p, 2031, "Error opening definitions file.", kMessageSession);
        return -1;
    }
    std::string why;
    // The parser is also told whether the whole file was read, since the bytes may stop at the
    // size limit.
    if (!parseDefinitions(file.bytes, file.complete, out, &why)) {
        writeMessage(p, 2033, "Invalid session definition file. " + why, kMessageSession);
        return -3;
    }
    return 1;
}

}  // namespace

int showSession(Program& p)
{
    p.ui.setPanelDimmed(PANEL, true);
    p.ui.displayPanel(SESSION);
    return 1;
}

int defineSession(Program& p)
{
    const std::optional<std::string> path = askForFile(
        p, {&p.state.session.firstDefinitionsBrowse, "definitions", "", "Text File (*.txt)", "Select File to Load",
            false, true});
    if (!path) return -1;
    // Parsed into a local first: a file that is refused leaves both the definition in memory and
    // the panel as they were.
    SessionDefinition loaded;
    if (const int r = readDefinitionsFile(p, *path, &loaded); r != 1) return r;

    p.state.session.definition = loaded;
    showDefinition(p);
    return 1;
}

void showDefinition(Program& p)
{
    const SessionDefinition& d = p.state.session.definition;
    p.ui.setText(SESSION, SESSION_ERROR, "");
    for (const TextField& t : kTextFields)
        p.ui.setText(SESSION, t.control, d.*t.field);
    for (int n = 0; n < kCouponCount; ++n) {
        // The label alone decides whether a coupon is defined. An undefined one is written as an
        // empty row before it is hidden, because readPanel reads hidden rows too and would
        // otherwise bring old values back.
        const bool defined = d.coupons[n].label[0] != '\0';
        writeRow(p.ui, n, defined ? d.coupons[n] : CouponDefinition{});
        showRow(p.ui, n, defined);
    }
}

int saveDefinitions(Program& p)
{
    // A local copy, so saving what is typed does not change the definition in memory, whether it
    // succeeds or not.
    SessionDefinition d;
    std::optional<std::string> problem = readPanel(p, &d);
    if (!problem) problem = definitionsFileProblem(d);
    if (problem) {
        writeMessage(p, 2035, *problem, kMessageSession);
        return -2;
    }
    const std::optional<std::string> path =
        askForFile(p, {&p.state.session.firstDefinitionsBrowse, "definitions",
                       visibleFileName(p.clock, d.sessionId, ".txt"), "Text File (*.txt)", "Select File to Save", true});
    if (!path) return -1;
    // Written whole beside its name and renamed over it: a failure leaves the file that was there.
    // Only a regular file is replaced.
    const std::string full = inWorkDir(p.workDir, *path);
    std::error_code ec;
    // The error_code form does not throw. For a name not yet taken, exists() is false and the save
    // goes on to create it.
    const auto status = std::filesystem::status(full, ec);
    SafeFile file(p.fileFaults);
    // The chain stops at the first step that fails, so commit, which puts the new file in place,
    // is reached only after the whole text was written.
    const bool written = !(std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) &&
                         file.create(full) && file.write(formatDefinitions(d)) && file.commit();
    if (!written) {
        writeMessage(p, 2034, "Definitions file could not be written.", kMessageSession);
        return -3;
    }
    p.ui.setText(SESSION, SESSION_ERROR, "");
    writeMessage(p, 0, "Definitions file saved: " + *path, kMessageLog);
    return 1;
}

int resetSessionPanel(Program& p)
{
    for (const TextField& t : kTextFields)
        p.ui.setText(SESSION, t.control, "");
    p.ui.setText(SESSION, SESSION_ERROR, "");
    p.ui.setVisible(SESSION, SESSION_ERROR, true);
    for (int n = 0; n < kCouponCount; ++n) {
        writeRow(p.ui, n, CouponDefinition{});
        // A loaded definition may have hidden rows; they are all shown again so that any coupon
        // can be typed in.
        showRow(p.ui, n, true);
    }
    return 1;
}

// Reads straight into the state: the old definition is overwritten even when a problem is
// returned, so the caller must look at the result before using it.
std::optional<std::string> readSessionPanel(Program& p) { return readPanel(p, &p.state.session.definition); }

namespace {

std::optional<std::string> readPanel(Program& p, SessionDefinition* out)
{
    SessionDefinition& d = *out;
    std::optional<std::string> problem;
    // The array is taken by reference so that sizeof gives its full size; one byte is kept for the
    // terminating zero. Only the first problem is kept, but the remaining fields are still read.
    auto readText = [&](int control, const std::string& name, auto& out) {
        const std::string text = p.ui.getText(SESSION, control);
        if (!problem) problem = lengthProblem(name, text, sizeof out - 1);
        copyText(out, text);
    };
    for (const TextField& t : kTextFields)
        readText(t.control, t.name, d.*t.field);
    for (int n = 0; n < kCouponCount; ++n) {
        CouponDefinition& c = d.coupons[n];
        readText(rowControl(n, kLabel), couponName(n), c.label);
        c.spec = p.ui.getDouble(SESSION, rowControl(n, kSpec));
        c.tolerance = p.ui.getDouble(SESSION, rowControl(n, kTolerance));
        c.mode = p.ui.getInt(SESSION, rowControl(n, kMode)) != 0 ? 1 : 0;
        c.trace = p.ui.getDouble(SESSION, rowControl(n, kTrace));
        c.space = p.ui.getDouble(SESSION, rowControl(n, kSpace));
    }
    return problem;
}

// Why a definition cannot be saved as a definitions file that loads back as the same
// definition, or nothing.
std::optional<std::string> definitionsFileProblem(const SessionDefinition& d)
{
    for (const TextField& t : kTextFields)
        if ((d.*t.field)[0] == '\0') return std::string(t.name) + " is empty: a definitions file holds every text.";
    if (d.coupons[0].label[0] == '\0') return "At least one coupon definition required.";
    // n is the index of the labelled coupon and also the 1-based number of the empty one before
    // it. With only coupons 1 and 3 labelled, n = 2 finds index 1 empty and the message names
    // Coupon #2.
    for (int n = 1; n < kCouponCount; ++n)
        if (d.coupons[n].label[0] != '\0' && d.coupons[n - 1].label[0] == '\0')
            return "Coupon #" + std::to_string(n) +
                   " has no label: a definitions file holds the coupons one after another.";
    // What the file would hold must read back as this definition: a "|" in a text, a "," in a
    // label or a list over its length would not.
    const std::string text = formatDefinitions(d);
    SessionDefinition back;
    std::string why;
    if (!parseDefinitions(text, true, &back, &why)) return "Not a valid definitions file: " + why;
    // Parsing without an error is not enough, as a stray separator may still give a valid but
    // different definition; the two texts are compared to catch that.
    if (formatDefinitions(back) != text) return "The definitions do not read back as typed.";
    return std::nullopt;
}

}  // namespace

int checkSessionDefinition(Program& p)
{
    const SessionDefinition& d = p.state.session.definition;
    if (d.sessionId[0] == '\0') {
        writeMessage(p, 2071, "Session ID required to create log.", kMessageSession);
        return -1;
    }
    if (d.coupons[0].label[0] == '\0') {
        writeMessage(p, 2072, "At least one coupon definition required.", kMessageSession);
        return -2;
    }
    for (int n = 0; n < kCouponCount; ++n) {
        const CouponDefinition& c = d.coupons[n];
        // Unlabelled coupons are skipped, and gaps between coupons pass here, unlike in
        // definitionsFileProblem. A zero tolerance would make both limits equal to the spec, and a
        // zero spec would make both 0. Negative values pass.
        if (c.label[0] != '\0' && (c.spec == 0.0 || c.tolerance == 0.0)) {
            char message[64];
            std::snprintf(message, sizeof message, "Incomplete definition of Coupon #%d.", n + 1);
            writeMessage(p, 2073, message, kMessageSession);
            return -3;
        }
    }
    return 1;
}

std::optional<std::string> sessionTextProblem(Program& p)
{
    // The two IDs go through the file name and formula checks first, then every text, IDs
    // included, through the log check. The first problem found is returned.
    SessionDefinition& d = p.state.session.definition;
    if (auto problem = fileNameProblem("Session ID", d.sessionId)) return problem;
    if (auto problem = fileNameProblem("Board ID", d.boardId)) return problem;
    if (auto problem = formulaProblem("Session ID", d.sessionId)) return problem;
    if (auto problem = formulaProblem("Board ID", d.boardId)) return problem;
    for (const TextField& t : kTextFields)
        if (auto problem = logTextProblem(t.name, d.*t.field)) return problem;
    for (int n = 0; n < kCouponCount; ++n)
        if (auto problem = logTextProblem(couponName(n), d.coupons[n].label)) return problem;
    return std::nullopt;
}

void showCouponMarks(Program& p)
{
    const SessionState& s = p.state.session;
    // Capped at kCouponCount because the list position indexes couponOfItem, whatever the list
    // control reports.
    const int items = std::min(p.ui.listCount(PANEL, PANEL_COUPONS), kCouponCount);
    for (int i = 0; i < items; ++i) {
        const int coupon = s.couponOfItem[i];
        const bool logged = s.couponLogged[coupon] != 0;
        p.ui.setListChecked(PANEL, PANEL_COUPONS, i, logged);
        // A void shows only while the coupon is not logged; once it is logged again, its new
        // verdict takes the place of "VOID".
        p.ui.setListNote(PANEL, PANEL_COUPONS, i,
                         !logged ? (s.couponVoided[coupon] ? "VOID" : "") : s.couponPassed[coupon] ? "PASS" : "FAIL");
    }
}

int pickNextCoupon(Program& p, bool unloggedOnly)
{
    const SessionState& s = p.state.session;
    const int items = std::min(p.ui.listCount(PANEL, PANEL_COUPONS), kCouponCount);
    const int current = p.ui.listIndex(PANEL, PANEL_COUPONS);
    // The test for an empty list must come before the loop, which divides by items.
    if (s.active != SessionKind::Defined || items == 0) return 0;
    for (int step = 1; step <= items; ++step) {
        // Starts after the current item and ends on it: with 4 items and item 2 picked, the order
        // is 3, 0, 1, 2. An index of -1 starts at item 0.
        const int item = (current + step) % items;
        if (unloggedOnly && s.couponLogged[s.couponOfItem[item]] != 0) continue;
        // Back at the start, so no other item qualified. If the current coupon is itself passed
        // over as logged, the loop runs out instead, with the same result.
        if (item == current) return 0;
        p.ui.setListIndex(PANEL, PANEL_COUPONS, item);
        // As the operator's pick in the list: the coupon applied, its channel calibrated.
        p.ui.commit(PANEL, PANEL_COUPONS);
        return 1;
    }
    return 0;
}

int loadCoupon(Program& p)
{
    SessionState& s = p.state.session;
    const int index = p.ui.listIndex(PANEL, PANEL_COUPONS);
    const int items = std::min(p.ui.listCount(PANEL, PANEL_COUPONS), kCouponCount);
    showCouponMarks(p);
    // The probe is still on the coupon before: the box keeps its reading until this coupon's
    // own is judged, and says what comes next.
    holdVerdict(p);

    // These values stand when no list item is picked; they match the limits and channel that
    // resetSettings restores.
    double lower = 90.0, upper = 110.0, trace = 0.0, space = 0.0;
    int mode = 1;
    if (index >= 0 && index < items) {
        const CouponDefinition& c = s.definition.coupons[s.couponOfItem[index]];
        // The tolerance is a percentage of the spec: 50 with 10 gives 45 and 55. With -10 the two
        // come out as 55 and 45, which fitLimits puts in order below.
        lower = c.spec * (1.0 - c.tolerance / 100.0);
        upper = c.spec * (1.0 + c.tolerance / 100.0);
        mode = c.mode;
        trace = c.trace;
        space = c.space;
    }
    // The channel first: switching it rescales the limit fields, which the coupon's own
    // limits then replace.
    setChan(p, mode == 1 ? kChanDiff : kChanCh1);
    setLimitMin(p.ui, lower);
    setLimitMax(p.ui, upper);
    // A negative tolerance gives the limits the wrong way round: in order they still judge.
    fitLimits(p);
    p.ui.setDouble(PANEL, PANEL_TRACE, trace);
    p.ui.setDouble(PANEL, PANEL_SPACE, space);
    // The mask is rebuilt only now that channel, limits and geometry are set, and the record is
    // judged after that, so the verdict belongs to this coupon and not the one before.
    refreshMask(p, 1);
    testMask(p);
    showNext(p);
    return 1;
}

void pickCoupon(UiModel& ui, const SessionState& s, int coupon)
{
    const int items = std::min(ui.listCount(PANEL, PANEL_COUPONS), kCouponCount);
    for (int item = 0; item < items; ++item) {
        if (s.couponOfItem[item] != coupon) continue;
        // Committing an item that is already picked would apply the coupon and calibrate again for
        // nothing. A coupon that is not in the list changes nothing.
        if (ui.listIndex(PANEL, PANEL_COUPONS) != item) {
            ui.setListIndex(PANEL, PANEL_COUPONS, item);
            // As the operator's pick in the list: the coupon applied, its channel calibrated.
            ui.commit(PANEL, PANEL_COUPONS);
        }
        return;
    }
}

}  // namespace kelvaro

/*
 * Writes the verdict box and the line above it, and keeps a judged reading on show while the
 * limits or the coupon change. A hold notes how many acquisitions had begun; the tick ends it at
 * the first later one whose settings stayed the same, and a LOG can end it at once. holdVerdict
 * has to run before the change, because it reads the name and the word still on the panel.
 */
#include "program/verdict_box.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "program/accessors.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// A limit as short as it reads ("95", "92.5", "107.125"), into a fixed buffer: the line is
// written with every judgement of a quick session's reading.
void shortNumber(double v, char (&text)[32])
{
    std::snprintf(text, sizeof text, "%.3f", v);
    // Zeros go first, then a bare point: "92.500" becomes "92.5" and "95.000" becomes "95." and
    // then "95". The point stops the loop, so "100.000" ends as "100" and not as "1".
    size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == '0') --end;
    if (end > 0 && text[end - 1] == '.') --end;
    text[end] = '\0';
}

std::string pickedCoupon(Program& p)
{
    // A negative index means no coupon is picked; the empty name then makes showName hide the
    // line.
    const int item = p.ui.listIndex(PANEL, PANEL_COUPONS);
    return item >= 0 ? p.ui.listLabel(PANEL, PANEL_COUPONS, item) : std::string();
}

void showName(Program& p, const std::string& text)
{
    p.ui.setText(PANEL, PANEL_VERDICTNAME, text);
    p.ui.setVisible(PANEL, PANEL_VERDICTNAME, !text.empty());
}

void hold(Program& p)
{
    VerdictHold& h = p.state.verdictHold;
    // The number is stored before the flag. In the other order the tick could see the new hold
    // with the previous hold's number and end it too early.
    h.after.store(p.state.timer.acquisitionsBegun.load());
    h.held.store(true);
}

}  // namespace

void showMeasuredName(Program& p)
{
    switch (p.state.session.active) {
    case SessionKind::Defined:
        showName(p, pickedCoupon(p));
        break;
    case SessionKind::Quick: {
        char lower[32], upper[32], line[96];
        shortNumber(getLimitMin(p.ui), lower);
        shortNumber(getLimitMax(p.ui), upper);
        std::snprintf(line, sizeof line, "%s %s-%s \u03A9", getDiff(p.ui) == 1 ? "DIFF" : "S/E", lower, upper);
        p.ui.setText(PANEL, PANEL_VERDICTNAME, line);
        p.ui.setVisible(PANEL, PANEL_VERDICTNAME, true);
        break;
    }
    default:
        showName(p, "");
        break;
    }
}

// Unlike holdVerdict this does not look for a hold already running: the reading just logged
// replaces whatever the box held.
void holdLoggedVerdict(Program& p, const std::string& name, const Judgement& j)
{
    showVerdictText(p, name + " " + verdictWord(j) + " logged", verdictShade(j));
    hold(p);
    showNext(p);
}

void holdVerdict(Program& p)
{
    // During a hold the line above may already say what comes next. Reading it again would give a
    // verdict such as "Next: DIFF100, place the probe PASS".
    if (verdictHeld(p.state.verdictHold)) return;
    // The line above names what the box's reading was measured on, while it still does.
    const std::string measured = p.state.session.active == SessionKind::Defined ? p.ui.getText(PANEL, PANEL_VERDICTNAME) : "";
    std::string verdict = p.ui.label(PANEL, PANEL_PASSFAIL);
    Judgement j;
    {
        std::lock_guard lock(p.displayed.mutex);
        j = p.displayed.reading.judgement;
    }
    // The box shows the displayed reading's word, " PASS " as " CONDITIONAL FAIL ".
    const bool judged = verdict == std::string(" ") + verdictWord(j) + " ";
    // The old verdict is kept only in a defined session whose name line is visible and whose box
    // still shows the displayed reading's word. A quick session leaves the name empty and so gets
    // MEASURING.
    if (measured.empty() || !judged || !p.ui.isVisible(PANEL, PANEL_VERDICTNAME))
        showVerdictText(p, " MEASURING ", -1);
    else
        showVerdictText(p, measured + " " + verdictWord(j), verdictShade(j));
    hold(p);
}

void showNext(Program& p)
{
    switch (p.state.session.active) {
    case SessionKind::Defined:
        showName(p, "Next: " + pickedCoupon(p) + ", place the probe");
        break;
    case SessionKind::Quick:
        showName(p, "Next: scan the next serial");
        break;
    default:
        showName(p, "");
        break;
    }
}

void showBoardDone(Program& p)
{
    if (p.state.session.active == SessionKind::Defined) showName(p, "Board done: NEXT BOARD");
}

bool verdictHeld(const VerdictHold& hold)
{
    return hold.held.load();
}

void endHoldIfJudged(Program& p, long begun, long settingsAtStart)
{
    VerdictHold& h = p.state.verdictHold;
    // If 41 acquisitions had begun at the hold, number 41 may have started under the old settings,
    // so 42 is the first that can end it.
    if (!h.held.load() || begun <= h.after.load()) return;
    // Settings changed since the acquisition started: its reading belongs to neither state for
    // certain, and the hold waits for the next one.
    if (settingsAtStart != p.state.timer.settingsChanges.load()) return;
    h.held.store(false);
    showMeasuredName(p);
}

void releaseVerdict(Program& p)
{
    VerdictHold& h = p.state.verdictHold;
    // Testing and clearing in one step means that of two calls at once only one redraws; without a
    // hold nothing is touched.
    if (!h.held.exchange(false)) return;
    Verdict v;
    Judgement j;
    bool differential = false;
    {
        // The three values are copied under one lock, so they belong to the same reading, and the
        // drawing happens after it is released.
        std::lock_guard lock(p.displayed.mutex);
        v = p.displayed.reading.verdict;
        j = p.displayed.reading.judgement;
        differential = p.displayed.reading.settings.differential;
    }
    showJudgement(p, j, v, differential ? 1 : 0);
    showMeasuredName(p);
}

std::string judgedAgainst(const UiModel& ui)
{
    const int chan = checkedChannel(ui);
    // Any channel other than CH1 and CH2 is named as the differential one.
    const int item = chan == kChanCh1 ? MENUBAR_CHANNEL_CH1 : chan == kChanCh2 ? MENUBAR_CHANNEL_CH2 : MENUBAR_CHANNEL_DIFF;
    char limits[96];
    std::snprintf(limits, sizeof limits, ", limits %.3f - %.3f Ohm", getLimitMin(ui), getLimitMax(ui));
    return ui.menuItemName(item) + limits;
}

}  // namespace kelvaro

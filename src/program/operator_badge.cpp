/*
 * Keeps the operator's badge in step between the panel field and the preferences. A committed
 * field and the popup at LOG both go through setOperator, which trims, checks, shows and stores
 * the badge. operatorForLog then looks only at what the preferences hold, so a refused badge
 * counts as none given.
 */
#include "program/operator_badge.h"

#include "program/messages.h"
#include "program/preferences.h"
#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// The result is a view into the caller's text, so that text must outlive it. For " A7 " first is 1
// and the last non-blank is 2, giving length 2.
std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An unchanged badge returns early, so scanning the same one again saves nothing.
void keep(Program& p, const std::string& badge)
{
    if (badge == p.state.prefs.operatorBadge) return;
    p.state.prefs.operatorBadge = badge;
    saveOperatorBadge(p, badge);
}

}  // namespace

std::optional<SerialRefusal> badgeRefusal(std::string_view badge) { return fieldRefusal("Operator", badge); }

void showOperator(Program& p) { p.ui.setText(PANEL, PANEL_OPERATOR, p.state.prefs.operatorBadge); }

std::optional<SerialRefusal> setOperator(Program& p, std::string_view badge)
{
    badge = trimmed(badge);
    if (std::optional<SerialRefusal> refusal = badgeRefusal(badge)) {
        p.ui.setText(PANEL, PANEL_OPERATOR, "");
        p.ui.setHint(PANEL, PANEL_OPERATOR, refusal->hint);
        // Drops the previous badge too, otherwise readings would go on under the operator before.
        keep(p, "");
        return refusal;
    }
    p.ui.setText(PANEL, PANEL_OPERATOR, std::string(badge));
    p.ui.setHint(PANEL, PANEL_OPERATOR, "");
    keep(p, std::string(badge));
    return std::nullopt;
}

int commitOperator(Program& p)
{
    if (const std::optional<SerialRefusal> refusal = setOperator(p, p.ui.getText(PANEL, PANEL_OPERATOR))) {
        writeMessage(p, 2124, refusal->message, kMessageLog);
        p.desktop.beep();
        p.ui.setActiveControl(PANEL, PANEL_OPERATOR, true);
        return -1;
    }
    return 1;
}

int operatorForLog(Program& p)
{
    Preferences& prefs = p.state.prefs;
    if (!prefs.operatorBadge.empty()) return 1;
    if (!p.state.session.operatorAsked && !p.desktop.standingIn()) {
        // Set before the popup opens, so a cancelled or refused answer also counts as asked.
        p.state.session.operatorAsked = true;
        if (const std::optional<std::string> typed =
                p.desktop.textPopup("Operator", "Scan or type your operator badge.", "")) {
            if (const std::optional<SerialRefusal> refusal = setOperator(p, *typed))
                writeMessage(p, 2124, refusal->message, kMessageLog);
        }
    }
    // prefs is a reference, so this sees a badge that setOperator has just stored.
    if (!prefs.operatorBadge.empty() || !prefs.operatorRequired) return 1;
    return refuseWithoutOperator(p);
}

int refuseWithoutOperator(Program& p)
{
    writeMessage(p, 2125, "No operator given: scan or type your badge in Operator, then LOG again. Nothing logged.",
                 kMessageLog);
    p.ui.setActiveControl(PANEL, PANEL_OPERATOR, true);
    return -10;
}

}  // namespace kelvaro

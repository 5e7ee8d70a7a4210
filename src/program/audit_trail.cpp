#include "program/audit_trail.h"

#include <cstdio>
#include <cstring>

#include "measure/judgement.h"
#include "program/accessors.h"
#include "program/program.h"
#include "program/results.h"

namespace kelvaro {

namespace {

std::string fixed3(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

}  // namespace

// The coupon picked in a defined session; empty otherwise.
std::string pickedCoupon(const Program& p)
{
    if (p.state.session.active != SessionKind::Defined) return {};
    const int item = getCouponItem(p.ui);
    return item >= 0 ? getCouponLabel(p.ui, item) : std::string();
}

std::vector<std::pair<std::string, std::string>> auditedValues(const Program& p)
{
    const UiModel& ui = p.ui;
    const SettingsState& s = p.state.settings;
    const Preferences& prefs = p.state.prefs;
    // Places along the length axis as the program keeps them, from the instrument's origin: a
    // new zero is one change, not one of every field shown from it.
    std::string rule = ruleWord(prefs.decisionRule);
    if (prefs.decisionRule != DecisionRule::Simple)
        rule += ", U " + fixed3(prefs.uncertainty) + (prefs.uncertaintyUnit == UncertaintyUnit::Ohm ? " Ohm" : " %");
    return {
        {"Lower limit", fixed3(getLimitMin(ui))},
        {"Upper limit", fixed3(getLimitMax(ui))},
        {"Window start", fixed3(s.xStart)},
        {"Window end", fixed3(s.xEnd)},
        {"Coupon start", fixed3(s.couponStart)},
        {"Coupon end", fixed3(s.couponEnd)},
        {"Zero", fixed3(s.xZero)},
        {"Dielectric", fixed3(getDiel(ui))},
        {"Averaging", std::to_string(getAcqNum(ui))},
        {"Filter", getFilter(ui) == 1 ? std::to_string(getFilterWidth(ui)) + " ps" : std::string("OFF")},
        {"Channel", storedChannelName(checkedChannel(ui))},
        {"Decision rule", rule},
        {"Calibration", getExtCal(ui) == 1 ? "external" : "internal"},
    };
}

int auditChanges(Program& p)
{
    AuditState& a = p.state.audit;
    const SessionState& s = p.state.session;
    if (s.active == SessionKind::None) {
        a.on = false;
        a.values.clear();
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> now = auditedValues(p);
    std::string pick = pickedCoupon(p);
    // A session just started: what it started with is its own record. A coupon picked sets what
    // its definition holds (limits, channel): the session's definition at work, which the log
    // names with each reading, not a change of it.
    if (!a.on || a.logPath != s.logPath || pick != a.pick) {
        a.on = true;
        a.logPath = s.logPath;
        a.pick = std::move(pick);
        a.values = std::move(now);
        return 0;
    }
    int made = 0;
    for (size_t i = 0; i < now.size() && i < a.values.size(); ++i) {
        if (now[i].second == a.values[i].second) continue;
        storeAudit(p, now[i].first, a.values[i].second, now[i].second);
        ++made;
    }
    a.values = std::move(now);
    return made;
}

void auditEvent(Program& p, const std::string& what, const std::string& oldValue, const std::string& newValue)
{
    if (p.state.session.active == SessionKind::None) return;
    storeAudit(p, what, oldValue, newValue);
}

}  // namespace kelvaro

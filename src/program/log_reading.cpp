#include "program/log_reading.h"

#include <cstdio>
#include <string>

#include "files/safe_file.h"
#include "files/session_text.h"
#include "program/accessors.h"
#include "program/exports.h"
#include "program/messages.h"
#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr size_t kMaxLogLine = 1023;
constexpr char kNone[] = "[none]";

struct Reading {
    const char* verdict;
    double z, spec, zMin, zMax, lower, upper;
    int isDiff;
};

Reading takeReading(Program& p)
{
    Reading r{};
    r.verdict = p.state.mask.passMask ? "PASS" : "FAIL";
    r.z = p.ui.getDouble(PANEL, PANEL_IMPED);
    r.zMin = p.ui.getDouble(PANEL, PANEL_MIN);
    r.zMax = p.ui.getDouble(PANEL, PANEL_MAX);
    r.lower = getLimitMin(p);
    r.upper = getLimitMax(p);
    r.spec = (r.lower + r.upper) / 2.0;
    r.isDiff = getDiff(p);
    return r;
}

}  // namespace

int logData(Program& p)
{
    State& s = p.state;
    const Reading r = takeReading(p);
    const bool defined = s.session.isActiveFile == 2;

    std::string serial;
    if (!defined) {
        serial = p.ui.getText(PANEL, PANEL_SERIAL);
        std::optional<std::string> problem = lengthProblem("Serial / ID", serial, kMaxSessionText);
        if (!problem) problem = logTextProblem("Serial / ID", serial);
        if (problem) {
            writeMessage(p, 2116, *problem, kMessageLog);
            return -6;
        }
        if (serial.empty()) serial = kNone;
    }

    LogFile log(p.fileFaults);
    if (!log.open(inWorkDir(p, s.session.logPath), false)) {
        writeMessage(p, 2111, "Could not open log file.", kMessageLog);
        return -1;
    }

    char line[kMaxLogLine * 2];
    int n = 0;
    if (defined) {
        const int item = p.ui.listIndex(PANEL, PANEL_COUPONS);
        const std::string label = item >= 0 ? p.ui.listLabel(PANEL, PANEL_COUPONS, item) : std::string();
        const double trace = p.ui.getDouble(PANEL, PANEL_TRACE);
        const double space = p.ui.getDouble(PANEL, PANEL_SPACE);
        if (item >= 0 && item < kCouponCount) {
            s.session.couponLogged[s.session.couponOfItem[item]] = 1;
            p.ui.setListChecked(PANEL, PANEL_COUPONS, item, true);
        }
        // The line names the picture, so the picture comes first.
        const std::string image = savePNG(p, 1);
        const SessionDefinition& d = s.session.definition;
        n = std::snprintf(line, sizeof line,
                          "\"%s \",\"%s \",\"%s \",\"%s \",\"%s \",\"%s\",\"%s\",\"%s\",%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,"
                          "%3.3f,%d,%1.1f,%1.1f,%s\n",
                          d.sessionId, d.boardId, d.customer, d.part, d.revision, label.c_str(),
                          s.stamps.timestampLog, r.verdict, r.z, r.spec, r.zMin, r.zMax, r.lower, r.upper, r.isDiff,
                          trace, space, image.c_str());
    } else {
        const std::string image = savePNG(p, 1);
        n = std::snprintf(line, sizeof line, "\"%s\",\"%s\",\"%s\",%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,%d,%s\n",
                          serial.c_str(), s.stamps.timestampLog, r.verdict, r.z, r.spec, r.zMin, r.zMax, r.lower,
                          r.upper, r.isDiff, image.c_str());
    }

    // The two kinds of session report the same failures under codes of their own.
    const int writeCode = defined ? 2112 : 2114;
    if (n <= 0 || static_cast<size_t>(n) > kMaxLogLine || !log.append(std::string_view(line, static_cast<size_t>(n)))) {
        writeMessage(p, writeCode, "Could not write log file.", kMessageLog);
        return defined ? -2 : -4;
    }
    writeMessage(p, 0, "Data logged successfully.", kMessageLog);
    if (!log.close()) {
        writeMessage(p, writeCode + 1, "Could not close log file.", kMessageLog);
        return defined ? -3 : -5;
    }
    saveCSV(p, 1);
    ++s.session.readingCount;
    return 1;
}

}  // namespace kelvaro

/*
 * Leads a supervisor through a chain of popups that ends in a counted number of readings allowed
 * while LOG is locked. Consent comes first, then the supervisors file, badge, PIN, count and
 * reason; leaving at one of these steps returns false and creates no override. Only when the last
 * answer passes is the record built, given to the results writer if there is one, and put in force
 * in p.trace.
 */
#include "program/override_dialog.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/time_text.h"
#include "files/supervisor_file.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/traceability.h"

namespace kelvaro {

namespace {

constexpr char kTitle[] = "Supervisor Override";
constexpr int kMostReadings = 100;
// Counted in bytes, so a reason with accented letters in UTF-8 reaches the limit in fewer than 200
// characters.
constexpr size_t kMostReasonBytes = 200;

// The number typed: 1 to kMostReadings, spaces around it allowed.
std::optional<int> readingsOf(std::string text)
{
    // Text of spaces alone is emptied here; the next line's npos + 1 then wraps to 0, which is a
    // valid position, and from_chars refuses the empty range.
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character that is no digit, so the end test is what refuses
    // "5x" and "1.5". A number too large for int comes back as an error in ec.
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMostReadings) return std::nullopt;
    return n;
}

// Control characters are refused, line breaks and tabs included, which keeps the reason on one
// line. The bytes are compared as unsigned char, because UTF-8 bytes above 0x7F could be negative
// as char and pass for control characters.
bool usableReason(const std::string& r)
{
    return r.find_first_not_of(" \t") != std::string::npos && r.size() <= kMostReasonBytes &&
           std::none_of(r.begin(), r.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Overwrites the PIN's bytes before its memory is given back.
void forget(std::string& secret)
{
    // clear alone only sets the length to zero and need not touch the bytes, so they are
    // overwritten first.
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

}  // namespace

bool offerSupervisorOverride(Program& p, const std::string& refusal)
{
    if (p.desktop.confirmPopup("LOG refused",
                               refusal + "\n\nYes asks a supervisor to allow readings. No logs nothing.", true) != 1)
        return false;
    std::string error;
    const std::optional<SupervisorFile> file =
        readSupervisorFile(p.trace.supervisorsPath, p.trace.supervisorsOwner, &error);
    if (!file || file->entries.empty()) {
        // A file that was read but has no entries needs its own reason for the popup.
        if (file) error = "it names no supervisor";
        p.desktop.messagePopup(kTitle, "No supervisor can allow readings on this bench: overrides are impossible (" +
                                           error + ").\n\nVerify the bench on its standard (Calibration > Verify on Standard).");
        return false;
    }
    const std::optional<std::string> badge = p.desktop.textPopup(kTitle, "Supervisor's badge (scan or type it):", "");
    if (!badge || badge->empty()) return false;
    std::optional<std::string> pin = p.desktop.secretPopup(kTitle, "PIN of supervisor " + *badge + ":");
    if (!pin) return false;
    const bool known = checkSupervisorPin(*file, *badge, *pin);
    // Done before the result is looked at, so both the accepted and the refused path have dropped
    // the PIN.
    forget(*pin);
    if (!known) {
        writeMessage(p, 0, "Supervisor override refused: the badge or PIN is wrong. No reading allowed.", kMessageLog);
        p.desktop.messagePopup(kTitle, "The badge or the PIN is wrong: no reading is allowed.");
        return false;
    }
    const std::optional<std::string> count =
        p.desktop.textPopup(kTitle, "How many readings does supervisor " + *badge + " allow (1 to 100)?", "1");
    if (!count) return false;
    const std::optional<int> readings = readingsOf(*count);
    if (!readings) {
        p.desktop.messagePopup(kTitle, "The number of readings must be a whole number from 1 to 100: no reading is allowed.");
        return false;
    }
    const std::optional<std::string> reason = p.desktop.textPopup(kTitle, "The reason for the override:", "");
    if (!reason) return false;
    if (!usableReason(*reason)) {
        p.desktop.messagePopup(kTitle, "The reason must be a line of at most 200 bytes: no reading is allowed.");
        return false;
    }

    StoredOverride o;
    o.uuid = newUuid();
    o.timeIso = isoTime(p.clock.localDateTime());
    o.badge = *badge;
    o.operatorBadge = p.state.prefs.operatorBadge;
    o.reason = *reason;
    o.readingsAllowed = *readings;
    o.host = p.results.host;
    // Without a writer the override still takes effect; it is just not handed on for storing.
    if (p.results.writer) p.results.writer->add(o);
    p.trace.override = o;
    // Uses the uuid of the record above, which ties the allowance to that override.
    p.trace.status.allowReadings(o.uuid, o.readingsAllowed);
    writeMessage(p, 0,
                 "Supervisor " + o.badge + " allowed " + std::to_string(o.readingsAllowed) +
                     (o.readingsAllowed == 1 ? " reading" : " readings") + " while LOG is locked: " + o.reason + ".",
                 kMessageLog);
    showTraceStatus(p);
    return true;
}

}  // namespace kelvaro

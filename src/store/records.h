// What the results store keeps: sessions, readings, calibrations, voids, verifications on a
// standard, supervisors' overrides and the audit trail, as plain values.
// Every record carries a unique id made where it is first stored, so a record forwarded twice to
// the server is still one record there: a session's, a reading's and a void's made from what the
// session log holds (see record_ids.h), so a log imported into a new store gives the same ids; a
// calibration's random. What a reading's log line does not hold is absent (NULL in the store)
// when the reading is imported from its log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvaro {

// A session as it starts: its kind, the defined session's texts, its log.
struct StoredSession {
    std::string uuid;                 // made by the store when empty
    std::string kind;                 // "quick" or "defined"
    std::string sessionId, boardId, customer, part, revision;   // empty in a quick session
    std::string startedIso;           // ISO 8601 with its UTC offset: 2026-12-14T09:05:07+01:00
    std::string logPath;              // relative to the working directory, as the program names it
    std::string host, programVersion, model, link;
};

// One logged reading: everything that made it and what it read.
struct StoredReading {
    std::string uuid;                 // made by the store when empty
    std::string sessionUuid;          // the session it was logged in
    std::string logPath;              // the session log it is a line of, relative to the working directory
    int logLine = 0;                  // its line in that log (the header is line 1)
    std::string coupon;               // the coupon label; empty in a quick session
    std::string serial;               // the quick session's serial; empty in a defined one
    std::string timestamp;            // as the log writes it
    std::string timeIso;              // ISO 8601 with its UTC offset
    // As the log line holds it: "PASS" or "FAIL"; under the rules guarded and bands the band
    // ("CONDITIONAL PASS", "CONDITIONAL FAIL").
    std::string verdict;
    double average = 0, minimum = 0, maximum = 0, nominal = 0, lower = 0, upper = 0;   // Ohm
    bool differential = false;
    double trace = 0, space = 0;      // 0 in a quick session
    // What made the reading, which its log line does not hold: absent in one imported from a log.
    std::optional<std::string> channel;   // "DIFF", "CH1", ...
    std::optional<int> averaging;
    std::optional<bool> filterOn;
    std::optional<int> filterWidthPs;
    std::optional<double> dielectric;
    std::optional<double> windowStart, windowEnd, couponStart, couponEnd, zero;   // inches
    std::optional<std::string> calMode;   // "internal" or "external"
    std::optional<std::string> lastCalIso;   // the last calibration's time; empty when none this run
    std::optional<std::string> model, link, programVersion;
    std::string host;
    std::string imagePath, csvPath;   // relative to the working directory; empty when not written
    // The calibration and the verification in force (their uuids); absent when none is known.
    std::optional<std::string> calibrationId, verificationId;
    // Who measured (the operator's badge) and the instrument's serial when it tells one; absent
    // when none was given, and in a reading imported from its log.
    std::optional<std::string> operatorBadge, instrumentSerial;
    // What the judgement found, which the log line does not hold (absent in a reading imported
    // from its log, but for a validity the line names): "VALID", "NO CONTACT" or "SHORT"; why
    // it is not a plain PASS (the verdict box's reason line, the TOO SHORT warning included;
    // empty for none); the worst sample's place (inches from the zero and % of the coupon), its
    // value and its margin to the nearer limit (negative outside), absent when there was none;
    // the samples outside the limits; the decision rule ("simple", "guarded", "bands") and U,
    // Ohm.
    std::optional<std::string> validity, reason;
    std::optional<double> worstIn, worstPercent, worstValue, margin;
    std::optional<int> samplesOutside;
    std::optional<std::string> decisionRule;
    std::optional<double> uncertainty;
};

// One calibration, internal or external.
struct StoredCalibration {
    std::string uuid;                 // made by the store when empty
    std::string timeIso;
    std::string kind;                 // "internal" or "external"
    std::string channel;
    double amplitudeCoax = 0, amplitudeTwinax = 0;   // counts
    int delay = 0;                    // ticks
    std::string outcome;              // "DONE" or "FAILED"
    std::string model, link, host;
    // An external calibration keeps everything it measured, so a later start can use it again:
    // the edge delays (ticks), where each probe's open end reflects (samples) and each probe's
    // amplitudes (counts). Absent in an internal calibration.
    std::optional<int> extDelayDiff, extDelaySe, extOpenDiff, extOpenSe;
    std::optional<double> extCoaxDiff, extTwinaxDiff, extCoaxSe, extTwinaxSe;
};

// One standard measured on the bench a number of times: a type-1 gauge study.
struct StoredVerification {
    std::string uuid;                 // made by the store when empty
    std::string timeIso;
    std::string operatorBadge;        // empty when none was given
    std::string channel;              // "DIFF", "CH1", ...
    std::string standardName, certificate;   // the standard as its preferences name it
    double nominal = 0, tolerance = 0;        // its certified value and the deviation allowed, Ohm
    int repeats = 0;
    double mean = 0, deviation = 0;   // Ohm; deviation = mean - nominal
    std::optional<double> sd;         // the repeatability; absent with one repeat
    std::string outcome;              // "PASS" or "FAIL"
    std::optional<double> couponTolerance;   // T, the coupons' tolerance width Cg and Cgk take
    std::optional<double> cg, cgk;    // with 25 repeats or more
    std::string model, link, host;
};

// A supervisor's leave to log a number of readings while logging is locked.
struct StoredOverride {
    std::string uuid;                 // made by the store when empty
    std::string timeIso;
    std::string badge;                // the supervisor's
    std::string operatorBadge;        // the operator's it was given to; empty when none
    std::string reason;
    int readingsAllowed = 0;
    int readingsUsed = 0;             // grows as readings are logged under it
    std::string host;
};

// One change of what a reading depends on: only ever added, never changed.
struct StoredAudit {
    std::string uuid;                 // made by the store when empty
    std::string timeIso;
    std::string operatorBadge;
    std::string what;                 // "Upper limit", "Channel", "Probe or cable changed", ...
    std::string oldValue, newValue;
    std::string sessionUuid;          // the session it was made in; empty outside one
    std::string host;
};

// A reading the operator took back.
struct StoredVoid {
    std::string uuid;                 // made by the store when empty
    std::string logPath;
    int logLine = 0;                  // the voided reading's line in its log
    std::string timeIso;
    std::string reason;
    // The bench, and the voided reading's id and its log line's time stamp. The store takes
    // these from the reading it holds for the log line; absent when it holds none and the caller
    // gave none (a void stored before voids named their reading, whose reading is not stored).
    std::optional<std::string> host, readingUuid, readingTimestamp;
};

// Which readings a listing takes; an empty text or an absent bound takes all.
struct ReadingFilter {
    // verdict: PASS, FAIL, CONDITIONAL PASS or CONDITIONAL FAIL takes the valid readings logged
    // so and not voided; NO CONTACT or SHORT the readings of that validity not voided; VOID the
    // voided ones.
    std::string coupon, sessionId, boardId, serial, verdict;
    std::string sessionUuid;
    std::string fromIso, toIso;       // timeIso >= from and < to, compared as UTC instants
    // The readings taken under one calibration, and since one verification (until the next):
    // those that name it.
    std::string calibrationId, verificationId;
};

// A reading as a listing returns it: the reading with its session.
struct ReadingRow {
    int64_t id = 0;                   // the local store's row id: the order readings were stored in
    StoredSession session;
    StoredReading reading;
    std::optional<std::string> voidReason;   // the reason when the reading is voided
};

// A void as its listing returns it: the void with the reading it takes back and that reading's
// session (empty when the store holds no reading for its log line).
struct VoidRow {
    StoredVoid entry;
    ReadingRow reading;
};

}  // namespace kelvaro

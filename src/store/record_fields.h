// The columns of each record: its name in the store, the CSV and the JSON, and the member that
// holds it. The store's statements and the listings are made from these tables, so a field is
// named in one place.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "store/records.h"

namespace kelvaro {

// A member that may be absent is NULL in the store and the listings.
template <class Record>
struct RecordField {
    // Borrowed, not owned: the listings keep this pointer in their rows, so it must outlive them,
    // which the string literals in the tables below do. The CSV header writes it without quoting,
    // so a name must hold no comma, quote or line break.
    const char* name;
    // Holds which member to read, not a value: the listings visit it and apply rec.*member, and
    // the member's type picks the valueOf overload. The "log_line" entry holds an int Record::*,
    // so a record with logLine 7 gives the integer 7, while an empty std::optional gives Null. A
    // member of another type needs an alternative here and a matching valueOf, or the table does
    // not compile.
    std::variant<std::string Record::*, int Record::*, double Record::*, bool Record::*,
                 std::optional<std::string> Record::*, std::optional<int> Record::*,
                 std::optional<double> Record::*, std::optional<bool> Record::*>
        member;
};

// Every field but the uuid, which each table and listing puts first.
inline const std::vector<RecordField<StoredSession>>& sessionFields()
{
    // The first six entries must stay kind to revision, in the order of kReadingSessionColumns: a
    // reading's listing takes entries 0 to 5 by that array's size, not by its names. An entry put
    // in front of them would push revision out of the listing. The cut also keeps log_path, host,
    // program_version, model and link, which a reading has itself, from appearing twice in one
    // row.
    static const std::vector<RecordField<StoredSession>> fields = {
        {"kind", &StoredSession::kind},
        {"session_id", &StoredSession::sessionId},
        {"board_id", &StoredSession::boardId},
        {"customer", &StoredSession::customer},
        {"part", &StoredSession::part},
        {"revision", &StoredSession::revision},
        {"started_iso", &StoredSession::startedIso},
        {"log_path", &StoredSession::logPath},
        {"host", &StoredSession::host},
        {"program_version", &StoredSession::programVersion},
        {"model", &StoredSession::model},
        {"link", &StoredSession::link},
    };
    // The table is built on the first call and shared by every later one, so the reference stays
    // valid until the program ends and callers may loop over it without a copy.
    return fields;
}

// Serves the reading listings directly and the store through storedReadingFields, so an entry
// added here becomes a column in both.
inline const std::vector<RecordField<StoredReading>>& readingFields()
{
    // session_uuid must stay first: the listing writes entry 0, then the session's six columns,
    // then entries 1 onwards. A row thus runs id, uuid, session_uuid, kind to revision, log_path
    // and so on; another entry in front would take that place and move session_uuid behind the
    // session's texts.
    static const std::vector<RecordField<StoredReading>> fields = {
        {"session_uuid", &StoredReading::sessionUuid},
        {"log_path", &StoredReading::logPath},
        {"log_line", &StoredReading::logLine},
        {"coupon", &StoredReading::coupon},
        {"serial", &StoredReading::serial},
        {"timestamp", &StoredReading::timestamp},
        {"time_iso", &StoredReading::timeIso},
        {"verdict", &StoredReading::verdict},
        {"average", &StoredReading::average},
        {"minimum", &StoredReading::minimum},
        {"maximum", &StoredReading::maximum},
        {"nominal", &StoredReading::nominal},
        {"lower", &StoredReading::lower},
        {"upper", &StoredReading::upper},
        {"differential", &StoredReading::differential},
        {"trace", &StoredReading::trace},
        {"space", &StoredReading::space},
        {"channel", &StoredReading::channel},
        {"averaging", &StoredReading::averaging},
        {"filter_on", &StoredReading::filterOn},
        {"filter_width_ps", &StoredReading::filterWidthPs},
        {"dielectric", &StoredReading::dielectric},
        {"window_start", &StoredReading::windowStart},
        {"window_end", &StoredReading::windowEnd},
        {"coupon_start", &StoredReading::couponStart},
        {"coupon_end", &StoredReading::couponEnd},
        {"zero", &StoredReading::zero},
        {"cal_mode", &StoredReading::calMode},
        {"last_cal_iso", &StoredReading::lastCalIso},
        {"model", &StoredReading::model},
        {"link", &StoredReading::link},
        {"program_version", &StoredReading::programVersion},
        {"host", &StoredReading::host},
        {"image_path", &StoredReading::imagePath},
        {"csv_path", &StoredReading::csvPath},
    };
    return fields;
}

// What the judgement found: the listings show these after the fields they always had.
inline const std::vector<RecordField<StoredReading>>& judgementFields()
{
    // A table of its own because the listing puts voided and void_reason between readingFields and
    // these. Each member here is optional, so a reading without a judgement differs from one that
    // found nothing: samples_outside is empty in the CSV for the first and 0 for the second.
    static const std::vector<RecordField<StoredReading>> fields = {
        {"validity", &StoredReading::validity},
        {"reason", &StoredReading::reason},
        {"worst_in", &StoredReading::worstIn},
        {"worst_percent", &StoredReading::worstPercent},
        {"worst_value", &StoredReading::worstValue},
        {"margin", &StoredReading::margin},
        {"samples_outside", &StoredReading::samplesOutside},
        {"decision_rule", &StoredReading::decisionRule},
        {"uncertainty", &StoredReading::uncertainty},
    };
    return fields;
}

// Who measured on what: the listings show these after the judgement's.
inline const std::vector<RecordField<StoredReading>>& traceFields()
{
    static const std::vector<RecordField<StoredReading>> fields = {
        {"operator_badge", &StoredReading::operatorBadge},
        {"instrument_serial", &StoredReading::instrumentSerial},
    };
    return fields;
}

// Every column of a reading in the store and on the server: the listings' (readingFields), the
// calibration and verification in force, which the listings do not show, the judgement's, and
// who measured on what.
inline const std::vector<RecordField<StoredReading>>& storedReadingFields()
{
    // The lambda runs once, on the first call, so the list can be put together in steps and still
    // be const afterwards.
    static const std::vector<RecordField<StoredReading>> fields = [] {
        // A copy on purpose: the appends below must not reach the table that readingFields shares
        // with the listings.
        std::vector<RecordField<StoredReading>> all = readingFields();
        // These two are added here and not in readingFields, because the listing walks that table
        // to its end and would show them.
        all.push_back({"calibration_id", &StoredReading::calibrationId});
        all.push_back({"verification_id", &StoredReading::verificationId});
        // begin() and end() come from two calls, which is valid only because both return a
        // reference to the same static vector. If judgementFields returned by value, the iterators
        // would belong to different temporaries.
        all.insert(all.end(), judgementFields().begin(), judgementFields().end());
        all.insert(all.end(), traceFields().begin(), traceFields().end());
        // 35 listing fields, 2 ids, 9 of the judgement and 2 of who and what: 48 columns, the uuid
        // not counted.
        return all;
    }();
    return fields;
}

inline const std::vector<RecordField<StoredCalibration>>& calibrationFields()
{
    // The eight ext_ members are optional and so NULL in an internal calibration, whereas the
    // amplitudes and delay are plain numbers that hold 0 when nothing set them.
    static const std::vector<RecordField<StoredCalibration>> fields = {
        {"time_iso", &StoredCalibration::timeIso},
        {"kind", &StoredCalibration::kind},
        {"channel", &StoredCalibration::channel},
        {"amplitude_coax", &StoredCalibration::amplitudeCoax},
        {"amplitude_twinax", &StoredCalibration::amplitudeTwinax},
        {"delay", &StoredCalibration::delay},
        {"outcome", &StoredCalibration::outcome},
        {"model", &StoredCalibration::model},
        {"link", &StoredCalibration::link},
        {"host", &StoredCalibration::host},
        {"ext_delay_diff", &StoredCalibration::extDelayDiff},
        {"ext_delay_se", &StoredCalibration::extDelaySe},
        {"ext_open_diff", &StoredCalibration::extOpenDiff},
        {"ext_open_se", &StoredCalibration::extOpenSe},
        {"ext_coax_diff", &StoredCalibration::extCoaxDiff},
        {"ext_twinax_diff", &StoredCalibration::extTwinaxDiff},
        {"ext_coax_se", &StoredCalibration::extCoaxSe},
        {"ext_twinax_se", &StoredCalibration::extTwinaxSe},
    };
    return fields;
}

inline const std::vector<RecordField<StoredVoid>>& voidFields()
{
    // The void listing does not walk this table: voidRow names its columns one by one, so a field
    // added here must be added there too if it is to be listed. host, reading_uuid and
    // reading_timestamp may be NULL, the others not.
    static const std::vector<RecordField<StoredVoid>> fields = {
        {"log_path", &StoredVoid::logPath},
        {"log_line", &StoredVoid::logLine},
        {"time_iso", &StoredVoid::timeIso},
        {"reason", &StoredVoid::reason},
        {"host", &StoredVoid::host},
        {"reading_uuid", &StoredVoid::readingUuid},
        {"reading_timestamp", &StoredVoid::readingTimestamp},
    };
    return fields;
}

inline const std::vector<RecordField<StoredVerification>>& verificationFields()
{
    // sd, coupon_tolerance, cg and cgk are the optional ones: a study of one repeat has a NULL sd,
    // not a spread of 0. The deviation is kept as the record gives it, not worked out from mean
    // and nominal here.
    static const std::vector<RecordField<StoredVerification>> fields = {
        {"time_iso", &StoredVerification::timeIso},
        {"operator_badge", &StoredVerification::operatorBadge},
        {"channel", &StoredVerification::channel},
        {"standard_name", &StoredVerification::standardName},
        {"certificate", &StoredVerification::certificate},
        {"nominal", &StoredVerification::nominal},
        {"tolerance", &StoredVerification::tolerance},
        {"repeats", &StoredVerification::repeats},
        {"mean", &StoredVerification::mean},
        {"deviation", &StoredVerification::deviation},
        {"sd", &StoredVerification::sd},
        {"outcome", &StoredVerification::outcome},
        {"coupon_tolerance", &StoredVerification::couponTolerance},
        {"cg", &StoredVerification::cg},
        {"cgk", &StoredVerification::cgk},
        {"model", &StoredVerification::model},
        {"link", &StoredVerification::link},
        {"host", &StoredVerification::host},
    };
    return fields;
}

inline const std::vector<RecordField<StoredOverride>>& overrideFields()
{
    // Two people are named: badge is the supervisor who gave leave, operator_badge the one who
    // received it. readings_used is the column that changes after the record is made, so it must
    // be written again as readings are logged.
    static const std::vector<RecordField<StoredOverride>> fields = {
        {"time_iso", &StoredOverride::timeIso},
        {"badge", &StoredOverride::badge},
        {"operator_badge", &StoredOverride::operatorBadge},
        {"reason", &StoredOverride::reason},
        {"readings_allowed", &StoredOverride::readingsAllowed},
        {"readings_used", &StoredOverride::readingsUsed},
        {"host", &StoredOverride::host},
    };
    return fields;
}

inline const std::vector<RecordField<StoredAudit>>& auditFields()
{
    // All seven members are plain strings, so numbers and switches are kept as the text of their
    // old and new values, and a change made outside a session has an empty session_uuid, not NULL.
    static const std::vector<RecordField<StoredAudit>> fields = {
        {"time_iso", &StoredAudit::timeIso},
        {"operator_badge", &StoredAudit::operatorBadge},
        {"what", &StoredAudit::what},
        {"old_value", &StoredAudit::oldValue},
        {"new_value", &StoredAudit::newValue},
        {"session_uuid", &StoredAudit::sessionUuid},
        {"host", &StoredAudit::host},
    };
    return fields;
}

// The session's columns a reading's listing carries with it.
inline constexpr const char* kReadingSessionColumns[] = {"kind", "session_id", "board_id", "customer", "part", "revision"};

// Seconds since 1970-01-01 UTC of an ISO 8601 time with its offset ("2026-12-14T09:05:07+01:00",
// "...Z"); false when the text is not one (a day its month does not have included).
bool isoToUnix(const std::string& iso, int64_t* seconds);

}  // namespace kelvaro

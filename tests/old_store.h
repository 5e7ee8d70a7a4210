// A results store as the first program wrote it (schema 1), for the tests that bring an older
// store up to date.
#pragma once

#include <sqlite3.h>

#include <string>

#include "store/results_store.h"

namespace kelvaro::test {

// Makes a store of schema 1 at `to` holding the records of the store at `from` (of this program's
// schema, closed) as the first program stored them: what a reading lacked as 0 or '' (its columns
// were NOT NULL), a void without its reading's id. "" or why it failed.
inline std::string copyAsSchemaOne(const std::string& from, const std::string& to)
{
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(to.c_str(), &db) != SQLITE_OK) error = sqlite3_errmsg(db);
    const std::string attach = "ATTACH DATABASE '" + from + "' AS cur";
    for (const std::string& sql :
         {std::string(storeSchemaSteps()[0]), std::string("PRAGMA user_version = 1"), attach,
          std::string("INSERT INTO sessions SELECT * FROM cur.sessions"),
          std::string("INSERT INTO calibrations SELECT id, uuid, forwarded, time_iso, kind, channel, amplitude_coax,"
                      " amplitude_twinax, delay, outcome, model, link, host FROM cur.calibrations"),
          std::string(
              "INSERT INTO readings SELECT id, uuid, forwarded, session_uuid, log_path, log_line, coupon, serial,"
              " timestamp, time_iso, time_utc, verdict, average, minimum, maximum, nominal, lower, upper, differential,"
              " trace, space, COALESCE(channel, ''), COALESCE(averaging, 0), COALESCE(filter_on, 0),"
              " COALESCE(filter_width_ps, 0), COALESCE(dielectric, 0), COALESCE(window_start, 0),"
              " COALESCE(window_end, 0), COALESCE(coupon_start, 0), COALESCE(coupon_end, 0), COALESCE(zero, 0),"
              " COALESCE(cal_mode, ''), COALESCE(last_cal_iso, ''), COALESCE(model, ''), COALESCE(link, ''),"
              " COALESCE(program_version, ''), host, image_path, csv_path FROM cur.readings"),
          std::string("INSERT INTO voids SELECT id, uuid, forwarded, log_path, log_line, time_iso, reason FROM cur.voids"),
          std::string("DETACH DATABASE cur")}) {
        if (!error.empty()) break;
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            error = sql.substr(0, 40) + ": " + (message ? message : "failed");
            sqlite3_free(message);
        }
    }
    sqlite3_close(db);
    return error;
}

}  // namespace kelvaro::test

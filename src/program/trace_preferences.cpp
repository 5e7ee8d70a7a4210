/*
 * Turns key and value texts into calibration and verification preferences, and converts the stored
 * intervals to seconds for the due check. A result of true means only that the key is known: a bad
 * value also returns true, with the reason in refusal and the preference unchanged. A good value
 * leaves refusal untouched, so the caller must pass it in empty to tell the two apart.
 */
#include "program/trace_preferences.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

#include "files/preferences_text.h"

namespace kelvaro {

namespace {

constexpr size_t kMostNameBytes = 80;

// A number of Ohm, "ohm" after it or not.
std::optional<double> numberOf(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // The lower-case copy serves only to find the unit; the number is read from the original text.
    std::string low(text);
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low.size() > 3 && low.ends_with("ohm")) text.remove_suffix(3);
    return plainNumber(text);
}

// The limit counts bytes, not characters, and bytes from 0x80 up pass, so UTF-8 names are
// accepted.
bool plainText(const std::string& v)
{
    return v.size() <= kMostNameBytes &&
           std::none_of(v.begin(), v.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '"'; });
}

}  // namespace

DuePreferences TracePreferences::due() const
{
    DuePreferences d;
    d.externalCalibrationSeconds = int64_t{calibrationDays} * 86400;
    // Fractions of an hour count: 1.5 h gives 5400 s.
    d.verificationSeconds = static_cast<int64_t>(std::llround(verificationHours * 3600.0));
    d.lockout = lockout;
    return d;
}

bool tracePreference(const std::string& key, const std::string& value, TracePreferences& prefs, std::string* refusal)
{
    const std::optional<double> n = numberOf(value);
    // False when there is no number, so the checks that begin with !whole never read an empty n.
    const bool whole = n && *n == std::floor(*n);
    if (key == "calibration_interval") {
        if (!whole || *n < 1 || *n > 3650) *refusal = "must be a number of days from 1 to 3650";
        else prefs.calibrationDays = static_cast<int>(*n);
    } else if (key == "verification_interval") {
        if (!n || *n <= 0 || *n > 8760) *refusal = "must be a number of hours above 0, at most 8760";
        else prefs.verificationHours = *n;
    } else if (key == "verification_lockout") {
        const std::optional<bool> on = preferenceSwitch(value);
        if (!on) *refusal = "must be on or off";
        else prefs.lockout = *on;
    } else if (key == "verification_repeats") {
        if (!whole || *n < 1 || *n > 100) *refusal = "must be a whole number from 1 to 100";
        else prefs.repeats = static_cast<int>(*n);
    } else if (key == "coupon_tolerance") {
        std::string low = value;
        for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // 0 stands for "limits", which is why a typed 0 is refused below.
        if (low == "limits") prefs.couponTolerance = 0.0;
        else if (!n || *n <= 0) *refusal = "must be limits or a number of Ohm above 0, such as 10";
        else prefs.couponTolerance = *n;
    } else if (key.starts_with("standard_diff_") || key.starts_with("standard_se_")) {
        const bool diff = key.starts_with("standard_diff_");
        StandardPreference& s = diff ? prefs.differential : prefs.singleEnded;
        // Drops the prefix, 14 or 12 characters long: "standard_se_value" leaves "value".
        const std::string field = key.substr(diff ? 14 : 12);
        if (field == "name" || field == "certificate") {
            // An empty certificate is accepted, an empty name is not.
            if (!plainText(value))
                *refusal = "must be a text of at most 80 bytes, without a double quote or a control character";
            else if (field == "name" && value.empty()) *refusal = "must name the standard";
            else (field == "name" ? s.name : s.certificate) = value;
        } else if (field == "value") {
            if (!n || *n <= 0 || *n > 1000) *refusal = "must be a number of Ohm above 0, at most 1000";
            else s.nominal = *n;
        } else if (field == "tolerance") {
            if (!n || *n <= 0 || *n > 100) *refusal = "must be a number of Ohm above 0, at most 100";
            else s.tolerance = *n;
        } else {
            // A known prefix with an unknown field counts as an unknown key, and refusal stays
            // untouched.
            return false;
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace kelvaro

// The text of a settings file: 19 lines, one setting each, "KEY<tabs>value;". Each line holds
// its own key: a file with its lines out of place does not read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

inline constexpr int kSettingsLines = 19;
// Longest line a settings file may have; the writer's longest is far shorter.
inline constexpr size_t kMaxSettingsLine = 255;
// The reader looks no further than this into a file: 19 lines of the longest length.
inline constexpr size_t kMaxSettingsBytes = kSettingsLines * (kMaxSettingsLine + 2);

// x as a real line of the file holds it: written with three decimals and read back.
double asWritten(double x);

// The values of one settings file, in the order of its lines. Positions (window and coupon)
// are relative to the zero.
struct SettingsValues {
    double dielK = 0.0;
    int yUnits = 0;
    int xUnits = 0;
    double xStart = 0.0, xEnd = 0.0;
    double xZero = 0.0;
    double ymax = 0.0, ymin = 0.0;
    int autoAcq = 0;
    int filter = 0;
    int filterWidth = 0;
    double couponStart = 0.0, couponEnd = 0.0;
    double limitMax = 0.0, limitMin = 0.0;
    int channel = 0;
    int bg = 0;
    int extCal = 0;
    int snap = 0;
};

// The whole file text for the values, with the writer's exact line formats; the values are
// written as given (any narrowing is the caller's).
std::string formatSettings(const SettingsValues& v);

// The key line n (1..19) holds: "USER_DIELK" for line 1.
std::string_view settingsKey(int n);

// Where a settings text does not read.
struct SettingsFault {
    int line = 0;        // the first line at fault (1..19); 0 when all 19 lines read
    std::string key;     // the key that line holds in place of its own; empty when the line is
                         // missing, too long or does not read
};

// Reads the 19 lines of a settings file's text (LF or CR LF). Each line's first
// whitespace-delimited token must be the line's own key; then a number is read: a real on
// lines 1, 4-8 and 12-15, an integer on the others. Reals must lie within single precision's
// range. The number, then optionally blanks and a ';' (after which the line is not read) is
// all a line may hold. On a fault *out is left unspecified.
SettingsFault parseSettings(std::string_view text, SettingsValues* out);

// The first check the values fail, as the position (1..14) of the check in the validation
// order; 0 when they pass. The message code is 2233 + check, the load's result -3 - check.
int validateSettings(const SettingsValues& v);

// What check (1..14) asks, for a message: "USER_CHANNEL must be 4, 14 or 15".
const char* settingsCheckText(int check);

// A value's key and the range it must lie within.
struct SettingRange {
    const char* key;
    double minimum, maximum;
};

// The ranges of the panel's numeric fields that hold settings, as the panel defines them.
struct FieldRange {
    double minimum = 0.0, maximum = 0.0;
};
struct SettingsFieldRanges {
    FieldRange diel, xStart, xEnd, filterWidth, couponStart, couponEnd, limitMax, limitMin;
};

// The first real value (in line order) outside the range of the control that holds it: the
// dielectric, filter width and limits their numerics' ranges; the four positions, relative to
// the zero, from minus the zero to their fields' maximum; the zero, a position itself, from 0
// to the window start's maximum; the y range within 500 Ohm either side of 0 (impedances are
// held at 500). Nothing when all lie within theirs.
std::optional<SettingRange> firstOutOfRange(const SettingsValues& v, const SettingsFieldRanges& fields);

}  // namespace kelvaro

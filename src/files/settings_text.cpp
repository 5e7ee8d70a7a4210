/*
 * Converts between the values of a settings file and its text, and judges the values. One table
 * gives each line's print format and the member it fills, so writing and reading walk the same
 * rows in the same order, and the key to expect is cut from the format itself. Reading stops at
 * the first line that does not fit and hands over values only once all 19 have read. It checks
 * form, not meaning: the ranges and the rules between values are separate passes that
 * parseSettings does not call.
 */
#include "files/settings_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <utility>

namespace kelvaro {

namespace {

constexpr double kMaxImpedance = 500.0;   // Ohm: the acquisition holds impedances here

// One line of the file: its format and where its value lives.
struct LineDef {
    const char* format;
    // Exactly one of real and integer is set in each row. A non-null real selects the double
    // branch in both writer and reader, so the format's conversion must agree with it.
    double SettingsValues::*real;
    int SettingsValues::*integer;
};

// Row i is line i + 1 of the file: moving a row changes both the text written and which files
// still read.
constexpr LineDef kLines[kSettingsLines] = {
    {"USER_DIELK\t\t\t%3.3f;\n", &SettingsValues::dielK, nullptr},
    {"USER_YUNITS\t\t\t%d;\n", nullptr, &SettingsValues::yUnits},
    {"USER_XUNITS\t\t\t%d;\n", nullptr, &SettingsValues::xUnits},
    {"USER_XSTART\t\t\t%3.3f;\n", &SettingsValues::xStart, nullptr},
    {"USER_XEND\t\t\t%3.3f;\n", &SettingsValues::xEnd, nullptr},
    {"USER_XZERO\t\t\t%3.3f;\n", &SettingsValues::xZero, nullptr},
    {"USER_YMAX\t\t\t%3.3f;\n", &SettingsValues::ymax, nullptr},
    {"USER_YMIN\t\t\t%3.3f;\n", &SettingsValues::ymin, nullptr},
    {"USER_AUTOACQ\t\t\t%d;\n", nullptr, &SettingsValues::autoAcq},
    {"USER_FILTER\t\t\t%d;\n", nullptr, &SettingsValues::filter},
    {"USER_FILTERWIDTH\t\t%d;\n", nullptr, &SettingsValues::filterWidth},
    {"USER_COUPONSTART\t\t%3.3f;\n", &SettingsValues::couponStart, nullptr},
    {"USER_COUPONEND\t\t\t%3.3f;\n", &SettingsValues::couponEnd, nullptr},
    {"USER_LIMITMAX\t\t\t%3.3f;\n", &SettingsValues::limitMax, nullptr},
    {"USER_LIMITMIN\t\t\t%3.3f;\n", &SettingsValues::limitMin, nullptr},
    {"USER_CHANNEL\t\t\t%d;\n", nullptr, &SettingsValues::channel},
    {"USER_BG\t\t\t\t%d;\n", nullptr, &SettingsValues::bg},
    {"USER_EXTCAL\t\t\t%d;\n", nullptr, &SettingsValues::extCal},
    {"USER_SNAP\t\t\t%d;\n", nullptr, &SettingsValues::snap},
};

// The longest key a line may hold and be named in a message as a key out of place.
constexpr size_t kMaxKeyLength = 32;

// Counting '\r' as blank is what lets CR LF files read: lines are cut at '\n' and the '\r' left at
// the end is skipped.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view keyOf(const LineDef& def)
{
    const std::string_view format = def.format;
    // The first tab ends the key, so a format must have a tab right after its key or its line
    // would not match. The view points into a string literal and stays valid.
    return format.substr(0, format.find('\t'));
}

// A word that can be told as a key: letters, digits and underscores.
bool looksLikeKey(std::string_view word)
{
    if (word.empty() || word.size() > kMaxKeyLength) return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The line's key, then the number after it as the line's kind asks. A line holding another
// setting's key (or any other word a key could be) names it in *misplaced.
bool parseLine(std::string_view line, const LineDef& def, SettingsValues& v, std::string* misplaced)
{
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end && isBlank(*p)) ++p;
    const char* key = p;
    while (p < end && !isBlank(*p)) ++p;
    // Whole words are compared, so USER_FILTER is not taken for USER_FILTERWIDTH.
    if (const std::string_view word(key, static_cast<size_t>(p - key)); word != keyOf(def)) {
        if (looksLikeKey(word)) *misplaced = word;
        return false;
    }
    while (p < end && isBlank(*p)) ++p;
    if (p < end && *p == '+') ++p;         // from_chars takes no plus sign

    std::from_chars_result r{};
    if (def.real) {
        double x = 0.0;
        // from_chars also accepts "nan" and "inf"; the negated <= below turns both away, as any
        // comparison with NaN is false.
        r = std::from_chars(p, end, x);
        // The file holds some values at single precision: a real beyond its range could be
        // read but never written back.
        if (r.ec != std::errc() || !(std::fabs(x) <= std::numeric_limits<float>::max())) return false;
        v.*def.real = x;
    } else {
        int n = 0;
        r = std::from_chars(p, end, n);
        if (r.ec != std::errc()) return false;
        v.*def.integer = n;
    }
    p = r.ptr;
    while (p < end && isBlank(*p)) ++p;
    // This refuses "2.5;" on an integer line: from_chars stops at the '.', which is neither the
    // end nor a ';', so the value is not quietly taken as 2.
    return p == end || *p == ';';
}

}  // namespace

double asWritten(double x)
{
    char text[400];   // a %3.3f of the largest double is 316 characters
    const int n = std::snprintf(text, sizeof text, "%3.3f", x);
    double held = x;
    // 50.12345 is printed as "50.123" and comes back as 50.123. If printing fails, x is returned
    // as it came.
    if (n > 0) std::from_chars(text, text + std::min(static_cast<size_t>(n), sizeof text - 1), held);
    return held;
}

std::string formatSettings(const SettingsValues& v)
{
    std::string text;
    char line[400];   // a %3.3f of the largest double is 316 characters
    for (const LineDef& def : kLines) {
        const int n = def.real ? std::snprintf(line, sizeof line, def.format, v.*def.real)
                               : std::snprintf(line, sizeof line, def.format, v.*def.integer);
        if (n > 0) text.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
    }
    return text;
}

std::string_view settingsKey(int n) { return n >= 1 && n <= kSettingsLines ? keyOf(kLines[n - 1]) : ""; }

SettingsFault parseSettings(std::string_view text, SettingsValues* out)
{
    SettingsValues v;
    SettingsFault fault;
    size_t at = 0;
    for (int i = 0; i < kSettingsLines; ++i) {
        fault.line = i + 1;
        if (at >= text.size()) return fault;
        size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = text.substr(at, eol - at);
        if (line.size() > kMaxSettingsLine || !parseLine(line, kLines[i], v, &fault.key)) return fault;
        at = eol + 1;
    }
    *out = v;
    return {};
}

std::optional<SettingRange> firstOutOfRange(const SettingsValues& v, const SettingsFieldRanges& f)
{
    const double positionsMax = f.xStart.maximum;
    // A zero of 12.5 lets the positions go down to -12.5; a zero of 0 or below makes their lower
    // limit 0.
    const double beforeZero = v.xZero > 0 ? -v.xZero : 0.0;   // never -0 in a message
    struct Check {
        const char* key;
        double value, minimum, maximum;
    };
    const Check checks[] = {
        {"USER_DIELK", v.dielK, f.diel.minimum, f.diel.maximum},
        {"USER_XSTART", v.xStart, beforeZero, f.xStart.maximum},
        {"USER_XEND", v.xEnd, beforeZero, f.xEnd.maximum},
        {"USER_XZERO", v.xZero, 0.0, positionsMax},
        {"USER_YMAX", v.ymax, -kMaxImpedance, kMaxImpedance},
        {"USER_YMIN", v.ymin, -kMaxImpedance, kMaxImpedance},
        {"USER_FILTERWIDTH", double(v.filterWidth), f.filterWidth.minimum, f.filterWidth.maximum},
        {"USER_COUPONSTART", v.couponStart, beforeZero, f.couponStart.maximum},
        {"USER_COUPONEND", v.couponEnd, beforeZero, f.couponEnd.maximum},
        {"USER_LIMITMAX", v.limitMax, f.limitMax.minimum, f.limitMax.maximum},
        {"USER_LIMITMIN", v.limitMin, f.limitMin.minimum, f.limitMin.maximum},
    };
    // The first failure is returned, so the rows above must stay in line order. The negated test
    // also catches NaN.
    for (const Check& c : checks)
        if (!(c.value >= c.minimum && c.value <= c.maximum)) return SettingRange{c.key, c.minimum, c.maximum};
    return std::nullopt;
}

const char* settingsCheckText(int check)
{
    // Entry n - 1 words check n of validateSettings, so the two lists must change together and
    // keep the same order.
    static constexpr const char* kTexts[] = {
        "USER_DIELK must be above 0",
        "USER_YUNITS must be 2",
        "USER_XUNITS must be 3",
        "USER_XSTART and USER_XEND must not lie before the zero",
        "USER_XZERO must not be negative",
        "USER_YMIN must not lie above USER_YMAX",
        "USER_AUTOACQ must be 0 or 1",
        "USER_FILTER must be 0 or 1",
        "USER_FILTERWIDTH must be above 0",
        "USER_COUPONSTART must lie below USER_COUPONEND",
        "USER_LIMITMIN must lie below USER_LIMITMAX and not below 0",
        "USER_CHANNEL must be 4, 14 or 15",
        "USER_EXTCAL must be 0 or 1",
        "USER_SNAP must be 0 or 1",
    };
    return check >= 1 && check <= static_cast<int>(std::size(kTexts)) ? kTexts[check - 1] : "";
}

int validateSettings(const SettingsValues& v)
{
    auto binary = [](int x) { return x == 0 || x == 1; };
    // The position of an entry is its number to the outside, so inserting one shifts all after it.
    // Channel 5 fails the twelfth entry and gives 12, which the header turns into message code
    // 2245 and load result -15.
    const bool checks[] = {
        v.dielK > 0,
        v.yUnits == 2,
        v.xUnits == 3,
        v.xStart >= -v.xZero && v.xEnd >= -v.xZero,
        v.xZero >= 0,
        v.ymin <= v.ymax,
        binary(v.autoAcq),
        binary(v.filter),
        v.filterWidth > 0,
        v.couponStart < v.couponEnd,
        v.limitMin < v.limitMax && v.limitMin >= 0,
        v.channel == 4 || v.channel == 14 || v.channel == 15,
        binary(v.extCal),
        binary(v.snap),
    };
    for (int i = 0; i < static_cast<int>(std::size(checks)); ++i)
        if (!checks[i]) return i + 1;
    return 0;
}

}  // namespace kelvaro

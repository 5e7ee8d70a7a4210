/*
 * Turns one line of remote text into a Command or a numbered error, and carries nothing out
 * itself. parseCommand cuts the line at its first blank into header and parameter text, notes a
 * trailing question mark, splits the header at its colons and looks the levels up in kCommands.
 * The entry found decides whether the setting or the query form exists and which reader takes the
 * parameters. Readers fill the Command they are handed and return an empty optional on success, so
 * the first error ends the parse and a half-filled Command is dropped.
 */
#include "remote/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace kelvaro {

namespace {

// Describes the setting form only; each kind is handled by a case in readParams, and a new one
// needs its own there.
enum class Params {
    None,         // nothing after the header
    OneNumber,
    OneInteger,
    TwoNumbers,
    Keyword,      // one of the command's keywords
    KeywordOrInteger,
    Text,         // a text, quoted or the rest of the line
    TextOrEmpty,  // the same, and "" is allowed
};

// The spellings one level of a header accepts, upper case.
using Mnemonic = std::vector<std::string_view>;

// One row of the command table. header holds one Mnemonic per colon-separated level, and the two
// flags say which forms exist; keywords matter only to the two keyword kinds.
struct Entry {
    Verb verb;
    std::vector<Mnemonic> header;
    Params params;          // of the setting form
    bool settable, queryable;
    std::vector<std::string_view> keywords = {};
    bool queryText = false;  // the query may carry a text (STAT? [label])
};

// These stand above kCommands because its rows copy them during initialisation, which runs in
// order of definition within a file.
const Mnemonic kConf{"CONF", "CONFIGURE"};
const Mnemonic kCal{"CAL", "CALIBRATE", "CALIBRATION"};
const Mnemonic kSess{"SESS", "SESSION"};

// Searched from the top, and the first match wins. Spellings and keywords must be upper case,
// since input is upper-cased before it is compared; a lower-case entry could never match.
const Entry kCommands[] = {
    {Verb::Identify, {{"*IDN"}}, Params::None, false, true},
    {Verb::NextError, {{"SYST", "SYSTEM"}, {"ERR", "ERROR"}}, Params::None, false, true},
    {Verb::Reset, {{"*RST"}}, Params::None, true, false},
    {Verb::Channel, {kConf, {"CHAN", "CHANNEL"}}, Params::Keyword, true, true, {"DIFF", "CH1", "CH2"}},
    {Verb::Limits, {kConf, {"LIM", "LIMIT", "LIMITS"}}, Params::TwoNumbers, true, true},
    {Verb::Window, {kConf, {"WIN", "WINDOW"}}, Params::TwoNumbers, true, true},
    {Verb::Coupon, {kConf, {"COUP", "COUPON"}}, Params::TwoNumbers, true, true},
    {Verb::Dielectric, {kConf, {"DIEL", "DIELECTRIC"}}, Params::OneNumber, true, true},
    {Verb::Averaging, {kConf, {"AVG", "AVER", "AVERAGE", "AVERAGING"}}, Params::OneInteger, true, true},
    {Verb::Filter, {kConf, {"FILT", "FILTER"}}, Params::KeywordOrInteger, true, true, {"OFF"}},
    {Verb::AutoAcquire, {kConf, {"AUTO"}}, Params::Keyword, true, true, {"ON", "OFF"}},
    {Verb::HandsFree, {kConf, {"HANDS"}}, Params::Keyword, true, true, {"ON", "OFF"}},
    {Verb::Acquire, {{"ACQ", "ACQUIRE"}}, Params::None, true, false},
    {Verb::Reading, {{"READ"}}, Params::None, false, true},
    {Verb::Waveform, {{"WFM", "WAV", "WAVEFORM"}}, Params::None, false, true},
    {Verb::CalInternal, {kCal, {"INT", "INTERNAL"}}, Params::None, true, false},
    {Verb::CalExternal, {kCal, {"EXT", "EXTERNAL"}}, Params::None, true, false},
    {Verb::CalZero, {kCal, {"ZERO"}}, Params::None, true, false},
    {Verb::CalCoupon, {kCal, {"COUP", "COUPON"}}, Params::None, true, false},
    {Verb::QuickSession, {kSess, {"QUICK"}}, Params::None, true, false},
    {Verb::LoadDefinitions, {kSess, {"LOAD"}}, Params::Text, true, false},
    {Verb::StartSession, {kSess, {"START"}}, Params::None, true, false},
    {Verb::CancelSession, {kSess, {"CANC", "CANCEL"}}, Params::None, true, false},
    {Verb::Serial, {kSess, {"SER", "SERIAL"}}, Params::TextOrEmpty, true, false},
    {Verb::PickCoupon, {kSess, {"COUPON"}}, Params::Text, true, false},
    {Verb::Log, {{"LOG"}}, Params::None, true, false},
    {Verb::EndSession, {kSess, {"END"}}, Params::None, true, false},
    {Verb::RemakeReport, {kSess, {"REP", "REPORT"}}, Params::Text, true, false},
    {Verb::ReportPdf, {kSess, {"PDF"}}, Params::None, false, true},
    {Verb::Statistics, {{"STAT", "STATISTICS"}}, Params::None, false, true, {}, true},
    {Verb::VoidReading, {kSess, {"VOID"}}, Params::Text, true, false},
    {Verb::SimFixture, {{"SIM", "SIMULATION"}, {"FIX", "FIXTURE"}}, Params::Text, true, true},
    {Verb::Operator, {{"SYST", "SYSTEM"}, {"OPER", "OPERATOR"}}, Params::TextOrEmpty, true, true},
    {Verb::CalStatus, {kCal, {"STAT", "STATUS"}}, Params::None, false, true},
};

CommandError fail(int code, std::string text) { return {code, std::move(text)}; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Changes only a to z, so the result does not depend on the locale and other bytes pass through as
// they are.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Levels must match a listed spelling in full: CONF and CONFIGURE are found, CONFIG is not. The
// size test comes first and keeps levels[i] within range.
bool matches(const Entry& e, const std::vector<std::string>& levels)
{
    if (levels.size() != e.header.size()) return false;
    size_t i = 0;
    for (const Mnemonic& m : e.header) {
        if (std::find(m.begin(), m.end(), levels[i]) == m.end()) return false;
        ++i;
    }
    return true;
}

// A decimal number as SCPI writes it: sign, digits, point, exponent. Finite only.
std::optional<double> readNumber(std::string_view s)
{
    // std::from_chars takes a minus sign but no plus, so a leading plus is dropped here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Turns away words such as "inf" and "nan", which from_chars would read as numbers. "-inf"
    // gets past this test and is caught by isfinite below.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '-' || s.front() == '.'))
        return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The whole text must be used up: "12abc" stops at the "a" and is refused. A value too large
    // for a double, such as 1e999, fails through ec.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Empty items are kept, so "45,,55" gives three and "45," gives two, the last empty. The items are
// views into the caller's text and must not outlive it.
std::vector<std::string_view> splitList(std::string_view s)
{
    std::vector<std::string_view> items;
    for (;;) {
        const size_t comma = s.find(',');
        items.push_back(trim(s.substr(0, comma)));
        if (comma == std::string_view::npos) return items;
        s.remove_prefix(comma + 1);
    }
}

// Expects exactly count numbers. "45, 55" with a count of 2 sets numbers[0] to 45, numbers[1] to
// 55 and numberCount to 2; a third item gives -108, a lone one -109.
std::optional<CommandError> readNumbers(std::string_view rest, size_t count, bool integral, Command& c)
{
    if (rest.empty()) return fail(-109, "Missing parameter");
    const std::vector<std::string_view> items = splitList(rest);
    if (items.size() > count) return fail(-108, "Parameter not allowed");
    if (items.size() < count) return fail(-109, "Missing parameter");
    for (size_t i = 0; i < count; ++i) {
        // An empty item counts as missing rather than as a wrong type, so "45," answers -109.
        if (items[i].empty()) return fail(-109, "Missing parameter");
        const std::optional<double> v = readNumber(items[i]);
        if (!v) return fail(-104, "Data type error");
        // Judged by value, not spelling: "16.0" and "1.6e1" are integers, "2.5" is not. The bound
        // of 1e9 keeps the value within a 32-bit int.
        if (integral && (*v != std::trunc(*v) || std::fabs(*v) > 1e9)) return fail(-104, "Data type error");
        c.numbers[i] = *v;
    }
    c.numberCount = static_cast<int>(count);
    return std::nullopt;
}

// A text parameter: "quoted" (a doubled quote stands for one) or the rest of the line as it is.
std::optional<CommandError> readText(std::string_view rest, bool emptyAllowed, Command& c)
{
    std::string text;
    if (!rest.empty() && rest.front() == '"') {
        // Starts after the opening quote and leaves the loop with i on the closing one. For "5""
        // pad" the doubled quote adds one quote and skips its twin, giving 5" pad. Running out of
        // text first is a syntax error.
        size_t i = 1;
        for (;; ++i) {
            if (i >= rest.size()) return fail(-102, "Syntax error");
            if (rest[i] != '"') {
                text += rest[i];
            } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
                text += '"';
                ++i;
            } else {
                break;
            }
        }
        // Only blanks may follow the closing quote.
        if (!trim(rest.substr(i + 1)).empty()) return fail(-102, "Syntax error");
    } else {
        // Unquoted text is kept whole, commas and letter case included; the blanks around it were
        // trimmed by parseCommand.
        text = rest;
    }
    if (text.empty() && !emptyAllowed) return fail(-109, "Missing parameter");
    // Measured in bytes after the quotes are resolved, so the enclosing quotes and the doubled
    // ones do not use up the allowance.
    if (text.size() > kMaxCommandText) return fail(-223, "Too much data");
    c.text = std::move(text);
    return std::nullopt;
}

std::optional<CommandError> readParams(const Entry& e, std::string_view rest, Command& c)
{
    switch (e.params) {
    case Params::None:
        if (!rest.empty()) return fail(-108, "Parameter not allowed");
        return std::nullopt;
    case Params::OneNumber: return readNumbers(rest, 1, false, c);
    case Params::OneInteger: return readNumbers(rest, 1, true, c);
    case Params::TwoNumbers: return readNumbers(rest, 2, false, c);
    case Params::Keyword:
    case Params::KeywordOrInteger: {
        if (rest.empty()) return fail(-109, "Missing parameter");
        // No keyword holds a comma, so a list such as "ON,OFF" is answered as one parameter too
        // many instead of as an unknown word.
        if (rest.find(',') != std::string_view::npos) return fail(-108, "Parameter not allowed");
        const std::string word = upper(rest);
        if (std::find(e.keywords.begin(), e.keywords.end(), word) != e.keywords.end()) {
            c.word = word;
            return std::nullopt;
        }
        // The first readNumber only decides which error fits: "2.5" goes on to readNumbers and
        // fails as a wrong type with -104, while an unknown word falls through to -224.
        if (e.params == Params::KeywordOrInteger && readNumber(rest)) return readNumbers(rest, 1, true, c);
        return fail(-224, "Illegal parameter value");
    }
    case Params::Text: return readText(rest, false, c);
    case Params::TextOrEmpty:
        // An empty text has to be written as "" here; leaving the parameter out is still an error,
        // so a forgotten one cannot clear a value.
        if (rest.empty()) return fail(-109, "Missing parameter");
        return readText(rest, true, c);
    }
    return fail(-102, "Syntax error");
}

}  // namespace

// For an unknown header this gives "ERR -113 Undefined header". No line end is added.
std::string errorAnswer(const CommandError& e) { return "ERR " + std::to_string(e.code) + " " + e.text; }

std::variant<Command, CommandError> parseCommand(std::string_view line)
{
    // Checked before anything is cut up, so control characters are refused even inside quotes. Tab
    // is let through as a blank, and bytes from 0x80 up are accepted.
    for (const char ch : line) {
        const auto u = static_cast<unsigned char>(ch);
        if ((u < 0x20 && ch != '\t') || u == 0x7F) return fail(-101, "Invalid character");
    }
    line = trim(line);
    // With neither blank present both finds give npos, so the whole line becomes the header and
    // rest stays empty.
    const size_t blank = std::min(line.find(' '), line.find('\t'));
    std::string_view header = line.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? std::string_view() : trim(line.substr(blank));
    if (header.empty()) return fail(-102, "Syntax error");

    Command c;
    // The mark belongs to the header's end: "READ?" is a query, while in "READ ?" it counts as a
    // parameter.
    if (header.back() == '?') {
        c.query = true;
        header.remove_suffix(1);
    }
    if (!header.empty() && header.front() == ':') header.remove_prefix(1);   // SCPI's root colon

    std::vector<std::string> levels;
    for (;;) {
        const size_t colon = header.find(':');
        const std::string level = upper(header.substr(0, colon));
        // Catches "CONF::LIM", a trailing colon and a lone "?", each of which leaves a level with
        // no characters.
        if (level.empty()) return fail(-102, "Syntax error");
        for (const char ch : level)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '*')) return fail(-113, "Undefined header");
        levels.push_back(level);
        if (colon == std::string_view::npos) break;
        header.remove_prefix(colon + 1);
    }

    // "conf:lim 45,55" arrives here as the levels CONF and LIM and finds the row for Verb::Limits.
    const auto entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Entry& e) { return matches(e, levels); });
    if (entry == std::end(kCommands)) return fail(-113, "Undefined header");
    // A form the command lacks is answered like an unknown header: "READ" without its question
    // mark and "*RST?" both give -113.
    if (c.query ? !entry->queryable : !entry->settable) return fail(-113, "Undefined header");
    c.verb = entry->verb;
    if (c.query) {
        // Only rows with queryText take a text after the question mark, and it may be left out;
        // for other queries any parameter is refused.
        if (!rest.empty() && entry->queryText) {
            if (auto e = readText(rest, false, c)) return *e;
            return c;
        }
        if (!rest.empty()) return fail(-108, "Parameter not allowed");
        return c;
    }
    if (auto e = readParams(*entry, rest, c)) return *e;
    return c;
}

}  // namespace kelvaro

/*
 * Turns texts and numbers into the literal forms that JSON, CSV and spreadsheets expect; the
 * functions keep no state between calls. csvQuoted puts its text through spreadsheetCell first and
 * looks for characters that need double quotes afterwards, so an added single quote lands inside
 * them. spreadsheetCell and spreadsheetText share one test for a formula start, which lets the
 * second undo the first.
 */
#include "base/quoted_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelvaro {

std::string jsonQuoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(u));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string jsonNumber(double v)
{
    if (!std::isfinite(v)) return "null";
    char text[32];
    // to_chars writes no terminator, so the string is built from the two pointers.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("null");
}

std::string jsonNumber(double v, const char* format)
{
    if (!std::isfinite(v)) return "null";
    char text[400];   // the widest double with "%f": 309 digits and the decimals
    const int n = std::snprintf(text, sizeof text, format, v);
    // snprintf returns the length it wanted, so a result that was cut also becomes null instead of
    // a wrong number.
    return n > 0 && static_cast<size_t>(n) < sizeof text ? std::string(text, static_cast<size_t>(n)) : std::string("null");
}

namespace {

// Whether a cell begins, after any single quotes, with what a spreadsheet runs as a formula.
bool formulaAfterQuotes(std::string_view cell)
{
    const size_t first = cell.find_first_not_of('\'');
    if (first == std::string_view::npos) return false;
    constexpr std::string_view kFormulaStart = "=@+-\t\r";
    return kFormulaStart.find(cell[first]) != std::string_view::npos;
}

}  // namespace

std::string spreadsheetCell(std::string_view text)
{
    if (!formulaAfterQuotes(text)) return std::string(text);
    // Built by appending: GCC 12's -Wrestrict misjudges "'" + std::string at -O3.
    std::string cell;
    cell.reserve(text.size() + 1);
    // The text =1 becomes '=1, and '=1 becomes ''=1.
    cell += '\'';
    cell += text;
    return cell;
}

std::string_view spreadsheetText(std::string_view cell)
{
    // The cell '=1 gives =1, while 'tis stays whole, since t starts no formula.
    if (cell.starts_with('\'') && formulaAfterQuotes(cell)) cell.remove_prefix(1);
    return cell;
}

std::string csvQuoted(std::string_view text)
{
    const std::string cell = spreadsheetCell(text);
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        // The cell a"b,c comes out as "a""b,c".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace kelvaro

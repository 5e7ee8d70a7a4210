/*
 * Turns a reading into one comma-separated log line and back, and a reading into the label and
 * value rows of a report page. parseReportLine() sends a LineReader across the line, each step
 * taking its part off the front, so its calls must follow the column order that formatLogLine()
 * prints. The flag defined picks between the two layouts: a caller reading a log gets it from
 * isDefinedHeader() on the first line and passes the same value for each line after it. Nothing is
 * kept between calls.
 */
#include "files/session_log.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "base/quoted_text.h"

namespace kelvaro {

namespace {

// The cast is needed because isspace() is undefined for negative values, which a plain char can
// hold for bytes outside ASCII.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A cursor over one line, reading the way the log was written.
struct LineReader {
    // What is still unread. A step that fails may already have taken part of the line, so a reader
    // serves one attempt and is not used again after a failure.
    std::string_view rest;

    bool literal(std::string_view text)
    {
        // substr() stops at the end of the text, so a remainder shorter than the literal compares
        // unequal and is refused.
        if (rest.substr(0, text.size()) != text) return false;
        rest.remove_prefix(text.size());
        return true;
    }
    void skipSpace()
    {
        while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
    }
    // A text up to the next double quote: at least one character and at most limit.
    bool text(size_t limit, std::string* out)
    {
        const size_t end = rest.find('"');
        if (end == 0 || end == std::string_view::npos || end > limit) return false;
        out->assign(rest.substr(0, end));
        // The closing quote stays in rest, for quoted() to take as its last literal.
        rest.remove_prefix(end);
        return true;
    }
    bool quoted(size_t limit, std::string* out) { return literal("\"") && text(limit, out) && literal("\""); }
    // A text of the operator's, which the log holds as a spreadsheet cell: read as typed.
    bool typed(size_t limit, std::string* out)
    {
        // The extra character is room for the leading quote of a spreadsheet cell, and the limit
        // proper is checked once that quote is off. With kMaxSessionColumn the limit is 64: a
        // quote, 63 characters and the log's trailing space make 65 and pass, while a text still
        // 65 long after the conversion is refused.
        if (!quoted(limit + 1, out)) return false;
        out->assign(spreadsheetText(*out));
        return out->size() <= limit;
    }
    // A number after optional white space and one optional sign.
    template <class T>
    bool number(T* out)
    {
        skipSpace();
        const char* first = rest.data();
        const char* last = first + rest.size();
        // from_chars() takes a minus sign but no plus, so the plus is skipped by hand. "+5" reads
        // as 5, and "+-5" is refused here, since from_chars() would otherwise read it as -5.
        if (first != last && *first == '+') {
            ++first;
            if (first != last && *first == '-') return false;
        }
        const auto [end, ec] = std::from_chars(first, last, *out);
        if (ec != std::errc()) return false;
        if constexpr (std::is_floating_point_v<T>) {
            // Written as a negated "less than" because a comparison with nan is false, which
            // refuses it too.
            if (!(std::fabs(*out) < kMaxLogValue)) return false;   // also nan and inf
        }
        // rest still begins at the sign, so the distance from its start to end covers a skipped
        // plus as well as the digits.
        rest.remove_prefix(static_cast<size_t>(end - rest.data()));
        return true;
    }
    // The rest of the line after optional white space: at least one character and at most limit.
    bool lastField(size_t limit, std::string* out)
    {
        skipSpace();
        if (rest.empty() || rest.size() > limit) return false;
        // Commas are taken along with the rest, so this must be the last step on a line.
        out->assign(rest);
        rest = {};
        return true;
    }
};

// Room for the widest a double prints with "%f" (over 300 digits), twice over.
template <class... Numbers>
std::string format(const char* fmt, Numbers... numbers)
{
    char buf[800];
    std::snprintf(buf, sizeof buf, fmt, numbers...);
    return buf;
}

}  // namespace

bool isDefinedHeader(std::string_view header)
{
    const std::string_view first = header.substr(0, header.find(','));
    constexpr std::string_view kDefined = "SessionID";
    // The lengths must match before the loop indexes both texts with one counter. A header without
    // a comma is compared whole, and an empty one is refused here.
    if (first.size() != kDefined.size()) return false;
    for (size_t i = 0; i < first.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(first[i])) != std::tolower(static_cast<unsigned char>(kDefined[i])))
            return false;
    return true;
}

bool isLoggedVerdict(std::string_view word)
{
    for (const char* w : {"PASS", "FAIL", "CONDITIONAL PASS", "CONDITIONAL FAIL", "NO CONTACT", "SHORT"})
        if (word == w) return true;
    return false;
}

bool parseReportLine(std::string_view line, bool defined, ReportReading* out)
{
    if (line.size() > kMaxLogLine) return false;
    // Filled apart from *out and moved there only at the end, so a line that fails halfway leaves
    // the caller's reading as it was.
    ReportReading r;
    LineReader in{line};
    const bool texts =
        defined ? in.typed(kMaxSessionColumn, &r.sessionId) && in.literal(",") &&
                      in.typed(kMaxSessionColumn, &r.boardId) && in.literal(",") &&
                      in.typed(kMaxSessionColumn, &r.customer) && in.literal(",") &&
                      in.typed(kMaxSessionColumn, &r.part) && in.literal(",") &&
                      in.typed(kMaxSessionColumn, &r.revision) && in.literal(",") &&
                      in.typed(kMaxLogText, &r.coupon) && in.literal(",")
                : in.typed(kMaxLogText, &r.serial) && in.literal(",");
    // The && chain stops at the first column that does not fit, and each later step relies on the
    // cursor the one before it left. The timestamp needs no tighter limit than the line's own.
    const bool ok = texts && in.quoted(kMaxLogLine, &r.timestamp) && in.literal(",") &&
                    in.quoted(kMaxLogText, &r.verdict) && in.literal(",") && in.number(&r.zReading) &&
                    in.literal(",") && in.number(&r.zSpec) && in.literal(",") && in.number(&r.zMin) &&
                    in.literal(",") && in.number(&r.zMax) && in.literal(",") && in.number(&r.lower) &&
                    in.literal(",") && in.number(&r.upper) && in.literal(",") && in.number(&r.isDiff) &&
                    in.literal(",") &&
                    (!defined || (in.number(&r.trace) && in.literal(",") && in.number(&r.space) && in.literal(","))) &&
                    in.lastField(kMaxImagePath, &r.imagePath);
    if (!ok || !isLoggedVerdict(r.verdict)) return false;
    *out = std::move(r);
    return true;
}

std::vector<std::pair<std::string, std::string>> reportRows(const ReportReading& r, bool defined)
{
    // Only an IsDiff of exactly 1 counts as differential; another value is shown as single-ended.
    const char* kind = r.isDiff == 1 ? " (Differential)" : " (Single-ended)";
    const std::string spec = format("%3.3f", r.zSpec) + kind;
    const std::string minMax = format("%3.3f / %3.3f", r.zMin, r.zMax);
    const std::string limits = format("%3.3f / %3.3f", r.lower, r.upper);
    // pdfRows() in session_report.cpp finds the part, trace and timestamp rows by these label
    // texts, so a label changed here must be changed there too.
    if (defined)
        return {{"Session ID:", r.sessionId},
                {"Board ID:", r.boardId},
                {"Customer:", r.customer},
                {"Part / Rev:", r.part + " / " + r.revision},
                {"Coupon:", r.coupon},
                {"Test Result:", r.verdict + " / " + format("%3.3f", r.zReading) + kind},
                {"Specification (Ohm):", spec},
                {"Min / Max Reading (Ohm):", minMax},
                {"Lower / Upper Limits (Ohm):", limits},
                {"Trace Width / Spacing:", format("%1.1f / %1.1f", r.trace, r.space)},
                {"Timestamp:", r.timestamp}};
    return {{"Serial #:", r.serial},
            {"Test Result:", r.verdict},
            {"Reading (Ohm):", format("%3.3f", r.zReading) + kind},
            {"Specification (Ohm):", spec},
            {"Min / Max Reading (Ohm):", minMax},
            {"Lower / Upper Limits (Ohm):", limits},
            {"Timestamp:", r.timestamp}};
}

std::string reportHeaderText(std::string_view title, int channels)
{
    const std::string t(title);
    if (channels == 4) return "Q4 | " + t;
    if (channels == 2) return "Q2 | " + t;
    // Other counts get the bare title, among them the 0 that describeLotPdfReport() passes for a
    // lot without boards.
    return t;
}

std::optional<std::string> formatLogLine(const ReportReading& r, bool defined)
{
    // The operator's texts as spreadsheet cells: one a spreadsheet would run is led by a quote.
    const std::string sessionId = spreadsheetCell(r.sessionId), boardId = spreadsheetCell(r.boardId),
                      customer = spreadsheetCell(r.customer), part = spreadsheetCell(r.part),
                      revision = spreadsheetCell(r.revision), coupon = spreadsheetCell(r.coupon),
                      serial = spreadsheetCell(r.serial);
    char line[kMaxLogLine * 2];
    // Columns stand in the order of the header lines and of parseReportLine(). The space after
    // each of the first five texts is counted in kMaxSessionColumn; the coupon label has none and
    // is held to kMaxLogText.
    const int n =
        defined
            ? std::snprintf(line, sizeof line,
                            "\"%s \",\"%s \",\"%s \",\"%s \",\"%s \",\"%s\",\"%s\",\"%s\",%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,"
                            "%3.3f,%d,%1.1f,%1.1f,%s\n",
                            sessionId.c_str(), boardId.c_str(), customer.c_str(), part.c_str(),
                            revision.c_str(), coupon.c_str(), r.timestamp.c_str(), r.verdict.c_str(), r.zReading,
                            r.zSpec, r.zMin, r.zMax, r.lower, r.upper, r.isDiff, r.trace, r.space, r.imagePath.c_str())
            : std::snprintf(line, sizeof line, "\"%s\",\"%s\",\"%s\",%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,%d,%s\n",
                            serial.c_str(), r.timestamp.c_str(), r.verdict.c_str(), r.zReading, r.zSpec, r.zMin,
                            r.zMax, r.lower, r.upper, r.isDiff, r.imagePath.c_str());
    // snprintf() returns the length the whole line needs, even when the buffer cut it short, so a
    // line needing 3000 characters is refused here and not logged in part. The count includes the
    // line end, leaving 1022 characters for the text.
    if (n <= 0 || static_cast<size_t>(n) > kMaxLogLine) return std::nullopt;
    return std::string(line, static_cast<size_t>(n));
}

}  // namespace kelvaro

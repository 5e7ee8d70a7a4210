#include "store/results_output.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <variant>

#include "base/quoted_text.h"
#include "store/record_fields.h"

namespace kelvaro {

namespace {

// One field of a listed record (a plain struct: GCC 12 at -O2 with the sanitizers takes a
// variant holding a string for uninitialized).
struct Value {
    enum Kind { Text, Integer, Real, Boolean, Null } kind = Text;
    std::string text;
    int64_t integer = 0;
    double real = 0;
    bool boolean = false;
};

Value valueOf(const std::string& t)
{
    Value v;
    v.text = t;
    return v;
}
Value valueOf(int64_t i)
{
    Value v;
    v.kind = Value::Integer;
    v.integer = i;
    return v;
}
Value valueOf(int i) { return valueOf(int64_t{i}); }
Value valueOf(double d)
{
    Value v;
    v.kind = Value::Real;
    v.real = d;
    return v;
}
Value valueOf(bool b)
{
    Value v;
    v.kind = Value::Boolean;
    v.boolean = b;
    return v;
}

// An absent value: an empty CSV field, JSON's null.
template <class T>
Value valueOf(const std::optional<T>& o)
{
    if (o) return valueOf(*o);
    Value v;
    v.kind = Value::Null;
    return v;
}

using Row = std::vector<std::pair<const char*, Value>>;

// The shortest text that reads back as the same double ("50.1", not "50.100000000000001").
std::string numberText(double d)
{
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, d);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

template <class R>
void addFields(Row& row, const std::vector<RecordField<R>>& fields, const R& rec, size_t first, size_t last)
{
    for (size_t i = first; i < last && i < fields.size(); ++i) {
        std::visit([&](auto member) { row.emplace_back(fields[i].name, valueOf(rec.*member)); }, fields[i].member);
    }
}

Row sessionRow(const StoredSession& s)
{
    Row row;
    row.emplace_back("uuid", valueOf(s.uuid));
    addFields(row, sessionFields(), s, 0, sessionFields().size());
    return row;
}

// The reading's uuid and session, the session's texts, then the rest of the reading.
Row readingRow(const ReadingRow& r)
{
    Row row;
    row.emplace_back("id", valueOf(int64_t{r.id}));
    row.emplace_back("uuid", valueOf(r.reading.uuid));
    addFields(row, readingFields(), r.reading, 0, 1);
    addFields(row, sessionFields(), r.session, 0, std::size(kReadingSessionColumns));
    addFields(row, readingFields(), r.reading, 1, readingFields().size());
    // The log keeps the verdict as logged; whether the operator took the reading back is apart.
    row.emplace_back("voided", valueOf(r.voidReason.has_value()));
    row.emplace_back("void_reason", valueOf(r.voidReason));
    addFields(row, judgementFields(), r.reading, 0, judgementFields().size());
    return row;
}

// The void (its id, time and reason), then what it takes back: the reading's session, coupon
// or serial, time stamp, verdict as logged and values, and where it was logged.
Row voidRow(const VoidRow& v)
{
    const StoredReading& r = v.reading.reading;
    const StoredSession& s = v.reading.session;
    Row row;
    row.emplace_back("uuid", valueOf(v.entry.uuid));
    row.emplace_back("time_iso", valueOf(v.entry.timeIso));
    row.emplace_back("reason", valueOf(v.entry.reason));
    row.emplace_back("session_id", valueOf(s.sessionId));
    row.emplace_back("board_id", valueOf(s.boardId));
    row.emplace_back("coupon", valueOf(r.coupon));
    row.emplace_back("serial", valueOf(r.serial));
    row.emplace_back("reading_timestamp", valueOf(v.entry.readingTimestamp));
    row.emplace_back("verdict", valueOf(r.verdict));
    // A void whose reading the store does not hold has no values: empty, not 0.
    const auto held = [&](double value) { return v.reading.id != 0 ? std::optional<double>(value) : std::nullopt; };
    row.emplace_back("average", valueOf(held(r.average)));
    row.emplace_back("lower", valueOf(held(r.lower)));
    row.emplace_back("upper", valueOf(held(r.upper)));
    row.emplace_back("reading_uuid", valueOf(v.entry.readingUuid));
    row.emplace_back("log_path", valueOf(v.entry.logPath));
    row.emplace_back("log_line", valueOf(v.entry.logLine));
    row.emplace_back("host", valueOf(v.entry.host));
    return row;
}

std::string csvField(const Value& v)
{
    if (v.kind == Value::Text) return csvQuoted(v.text);
    if (v.kind == Value::Integer) return std::to_string(v.integer);
    if (v.kind == Value::Real) return numberText(v.real);
    if (v.kind == Value::Null) return {};
    return v.boolean ? "1" : "0";
}

std::string jsonValue(const Value& v)
{
    if (v.kind == Value::Text) return jsonQuoted(v.text);
    if (v.kind == Value::Integer) return std::to_string(v.integer);
    if (v.kind == Value::Real) return jsonNumber(v.real);
    if (v.kind == Value::Null) return "null";
    return v.boolean ? "true" : "false";
}

void writeCsv(std::ostream& out, const std::vector<Row>& rows, const Row& header)
{
    for (size_t i = 0; i < header.size(); ++i) out << (i ? "," : "") << header[i].first;
    out << '\n';
    for (const Row& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << csvField(row[i].second);
        out << '\n';
    }
}

void writeJson(std::ostream& out, const std::vector<Row>& rows)
{
    out << '[';
    for (size_t r = 0; r < rows.size(); ++r) {
        out << (r ? ",\n" : "\n") << '{';
        for (size_t i = 0; i < rows[r].size(); ++i)
            out << (i ? "," : "") << jsonQuoted(rows[r][i].first) << ':' << jsonValue(rows[r][i].second);
        out << '}';
    }
    out << (rows.empty() ? "]\n" : "\n]\n");
}

template <class T, class F>
std::vector<Row> rowsOf(const std::vector<T>& records, F toRow)
{
    std::vector<Row> rows;
    rows.reserve(records.size());
    for (const T& r : records) rows.push_back(toRow(r));
    return rows;
}

}  // namespace

void writeSessionsCsv(std::ostream& out, const std::vector<StoredSession>& sessions)
{
    writeCsv(out, rowsOf(sessions, sessionRow), sessionRow(StoredSession{}));
}

void writeReadingsCsv(std::ostream& out, const std::vector<ReadingRow>& rows)
{
    writeCsv(out, rowsOf(rows, readingRow), readingRow(ReadingRow{}));
}

void writeVoidsCsv(std::ostream& out, const std::vector<VoidRow>& rows)
{
    writeCsv(out, rowsOf(rows, voidRow), voidRow(VoidRow{}));
}

void writeVoidsJson(std::ostream& out, const std::vector<VoidRow>& rows)
{
    writeJson(out, rowsOf(rows, voidRow));
}

void writeSessionsJson(std::ostream& out, const std::vector<StoredSession>& sessions)
{
    writeJson(out, rowsOf(sessions, sessionRow));
}

void writeReadingsJson(std::ostream& out, const std::vector<ReadingRow>& rows)
{
    writeJson(out, rowsOf(rows, readingRow));
}

}  // namespace kelvaro

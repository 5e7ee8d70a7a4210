/*
 * Writes and reads the CSV lines that record which readings of a session log were taken back. On
 * the way out every text passes through one quoting helper, which keeps a record on one line; on
 * the way in a quote-aware splitter undoes that, and the result maps log line numbers to reasons.
 * Reading is lenient: a missing file or a line that does not fit gives fewer entries, not an
 * error.
 */
#include "files/session_voids.h"

#include <charconv>
#include <vector>

#include "base/quoted_text.h"
#include "files/read_file.h"
#include "files/session_paths.h"

namespace kelvaro {

namespace {

constexpr size_t kMostVoidsBytes = size_t{4} << 20;

// A text as a quoted spreadsheet cell (led by a quote where a spreadsheet would run it).
std::string quoted(std::string_view text)
{
    std::string line(text);
    // Line breaks must go even inside quotes: parseVoids cuts its text at each '\n' before it
    // looks at quotes.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    std::string out = "\"";
    for (const char c : spreadsheetCell(line)) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + '"';
}

// Splits one CSV line into its fields: a field in double quotes may hold commas and doubled
// quotes. Nothing when a quote is left open.
std::optional<std::vector<std::string>> csvFields(std::string_view line)
{
    // Starting with one field, an empty line gives one empty field and "a,,b" gives three.
    std::vector<std::string> fields(1);
    bool inQuotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c != '"') fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
            else inQuotes = false;
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (inQuotes) return std::nullopt;
    return fields;
}

}  // namespace

std::optional<std::string> voidsPathOf(std::string_view logPath)
{
    return besideLog(logPath, kVoidsEnd);
}

std::string formatVoidLine(const VoidEntry& v)
{
    return quoted(v.timestamp) + ',' + std::to_string(v.line) + ',' + quoted(v.reading) + ',' +
           quoted(v.readingTimestamp) + ',' + quoted(v.reason) + '\n';
}

std::map<int, std::string> parseVoids(std::string_view text)
{
    std::map<int, std::string> voids;
    // start sits on the line break before the next line to read; a header without one gives npos
    // and so an empty map.
    size_t start = text.find('\n');   // the header line
    while (start != std::string_view::npos && start + 1 < text.size()) {
        const size_t end = text.find('\n', start + 1);
        std::string_view line = text.substr(start + 1, end == std::string_view::npos ? std::string_view::npos
                                                                                      : end - start - 1);
        start = end;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fields = csvFields(line);
        if (!fields || fields->size() != 5) continue;
        const std::string& number = (*fields)[1];
        int n = 0;
        const auto [at, error] = std::from_chars(number.data(), number.data() + number.size(), n);
        if (error != std::errc() || at != number.data() + number.size() || n < 2) continue;
        voids.emplace(n, std::string(spreadsheetText((*fields)[4])));
    }
    return voids;
}

std::map<int, std::string> readVoids(const std::string& logPath)
{
    const std::optional<std::string> path = voidsPathOf(logPath);
    if (!path) return {};
    const FileRead file = readFileUpTo(*path, kMostVoidsBytes);
    if (!file.opened || file.readFailed) return {};
    return parseVoids(file.bytes);
}

}  // namespace kelvaro

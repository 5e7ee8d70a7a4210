/*
 * Turns the second line of a definitions text into a SessionDefinition, and words the complaint
 * when a text breaks a rule. parseDefinitions cuts that line at "|", copies the first five fields
 * as texts and takes the other six as comma lists, one label or number for each coupon. The
 * problem functions work apart from it: each returns a sentence that starts with the caller's name
 * for the text, or nothing when the text passes.
 */
#include "session/session_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvaro {

namespace {

constexpr size_t kFields = 11;

// An empty piece counts as a part: "a||b" gives "a", "" and "b", and an empty text gives one empty
// part. The parts are views into the text, so they last only as long as it does.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Walks a list of numbers the way the file is read: leading spaces, a number, then a comma
// for the next entry. An entry that is not a number ends the list before it; anything but a
// comma after a number (a space, a letter) ends the list after it.
template <class T, class Store>
void readNumbers(std::string_view list, Store store)
{
    const char* at = list.data();
    const char* end = at + list.size();
    for (int k = 0; k < kCouponCount; ++k) {
        while (at < end && *at == ' ') ++at;
        // from_chars takes no leading plus, so one is stepped over, but only before a digit or a
        // point: "+-5" stays unreadable.
        if (at + 1 < end && *at == '+' && (std::isdigit(static_cast<unsigned char>(at[1])) || at[1] == '.')) ++at;
        T value{};
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || next == at) return;
        if constexpr (std::is_floating_point_v<T>) {
            // from_chars reads "inf" and "nan" as floating-point values, so they have to be turned
            // away here.
            if (!std::isfinite(value)) return;
        }
        store(k, value);
        // "50,75 x,90" stores 50 and 75: the space after 75 ends the list, and the later coupons
        // keep their defaults.
        if (next == end || *next != ',') return;
        at = next + 1;
    }
}

}  // namespace

bool parseDefinitions(std::string_view text, bool complete, SessionDefinition* out)
{
    const size_t headingEnd = text.find('\n');
    if (headingEnd == std::string_view::npos) return false;
    std::string_view line = text.substr(headingEnd + 1);
    const size_t lineEnd = line.find('\n');
    // A line with no line end may be cut short, so it is taken only when the caller says the text
    // is complete.
    if (lineEnd == std::string_view::npos && !complete) return false;
    line = line.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.size() > kMaxDefinitionLine) return false;
    // A text file holds no NUL; one would end a text early in the definition's fields.
    if (line.find('\0') != std::string_view::npos) return false;

    const std::vector<std::string_view> fields = split(line, '|');
    // The count must be exact, so a "|" inside a field makes one part too many and the whole line
    // is refused.
    if (fields.size() != kFields) return false;
    for (size_t i = 0; i < kFields; ++i) {
        if (fields[i].empty()) return false;
        if (fields[i].size() > (i < 5 ? kMaxSessionText : kMaxListField)) return false;
    }

    // Filled apart and copied out at the end, so that *out is untouched whenever false is
    // returned.
    SessionDefinition d;
    copyText(d.sessionId, fields[0]);
    copyText(d.boardId, fields[1]);
    copyText(d.customer, fields[2]);
    copyText(d.part, fields[3]);
    copyText(d.revision, fields[4]);

    const std::vector<std::string_view> labels = split(fields[5], ',');
    for (size_t k = 0; k < labels.size() && k < kCouponCount; ++k) {
        // The first empty label ends the labels: "A,,C" names the first coupon only. Labels beyond
        // kCouponCount are ignored.
        if (labels[k].empty()) break;
        if (labels[k].size() > kMaxCouponLabel) return false;
        copyText(d.coupons[k].label, labels[k]);
    }
    readNumbers<double>(fields[6], [&](int k, double v) { d.coupons[k].spec = v; });
    readNumbers<int>(fields[7], [&](int k, int v) { d.coupons[k].mode = v; });
    readNumbers<double>(fields[8], [&](int k, double v) { d.coupons[k].tolerance = v; });
    readNumbers<double>(fields[9], [&](int k, double v) { d.coupons[k].trace = v; });
    readNumbers<double>(fields[10], [&](int k, double v) { d.coupons[k].space = v; });
    *out = d;
    return true;
}

std::optional<std::string> logTextProblem(std::string_view what, std::string_view text)
{
    for (const char c : text) {
        if (c == '"') return std::string(what) + " must not contain a double quote.";
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // letters would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::string(what) + " must not contain a line break or another control character.";
    }
    return std::nullopt;
}

std::optional<std::string> fileNameProblem(std::string_view what, std::string_view text)
{
    if (text.find('/') != std::string_view::npos) return std::string(what) + " must not contain \"/\".";
    if (text == "." || text == "..") return std::string(what) + " must not be \".\" or \"..\".";
    if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
        return std::string(what) + " must not begin or end with a space.";
    // A file name must also keep the rules of a log text. An empty text passes all of these
    // checks.
    return logTextProblem(what, text);
}

std::optional<std::string> lengthProblem(std::string_view what, std::string_view text, size_t limit)
{
    if (text.size() <= limit) return std::nullopt;
    char message[96];
    std::snprintf(message, sizeof message, " is too long: at most %zu characters.", limit);
    return std::string(what) + message;
}

}  // namespace kelvaro

#include "files/session_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace kelvaro {

namespace {

constexpr size_t kFields = 11;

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

// The fields of line 2 as messages name them.
constexpr const char* kFieldNames[kFields] = {"session ID", "board ID", "customer",   "part",   "revision", "labels",
                                              "specs",      "modes",    "tolerances", "traces", "spaces"};

// Walks a list of numbers the way the file is read: leading spaces, a number, then a comma
// for the next entry. An entry that is not a number ends the list before it; anything but a
// comma after a number (a space, a letter) ends the list after it. Returns the entries read.
template <class T, class Store>
size_t readNumbers(std::string_view list, Store store)
{
    const char* at = list.data();
    const char* end = at + list.size();
    for (int k = 0; k < kCouponCount; ++k) {
        while (at < end && *at == ' ') ++at;
        if (at + 1 < end && *at == '+' && (std::isdigit(static_cast<unsigned char>(at[1])) || at[1] == '.')) ++at;
        T value{};
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || next == at) return k;
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(value)) return k;
        }
        store(k, value);
        if (next == end || *next != ',') return k + 1;
        at = next + 1;
    }
    return kCouponCount;
}

std::string counted(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "Line 2, field 7 (specs)": where a message points.
std::string fieldAt(size_t index)
{
    return "Line 2, field " + std::to_string(index + 1) + " (" + kFieldNames[index] + ")";
}

std::string longerThan(size_t limit) { return " is longer than " + std::to_string(limit) + " characters."; }

// Why a file without a line 2 to read is refused. A definition on line 1 means the heading
// line is missing.
std::string missingLine2(std::string_view text)
{
    const size_t headingEnd = text.find('\n');
    const bool present = headingEnd != std::string_view::npos && headingEnd + 1 < text.size();
    std::string why = present ? "Line 2 is empty" : "Line 2 is missing";
    if (split(text.substr(0, headingEnd), '|').size() == kFields)
        return why + ": the definition is on line 1, where the heading line belongs.";
    return why + ".";
}

// Reads line 2 into d, or says why it cannot be read.
std::optional<std::string> readLine2(std::string_view line, SessionDefinition* d)
{
    if (line.size() > kMaxDefinitionLine) return "Line 2" + longerThan(kMaxDefinitionLine);
    // A text file holds no NUL; one would end a text early in the definition's fields.
    if (line.find('\0') != std::string_view::npos) return "Line 2 holds a NUL character.";

    const std::vector<std::string_view> fields = split(line, '|');
    if (fields.size() != kFields)
        return "Line 2 has " + counted(fields.size(), "field", "fields") + ", not " + std::to_string(kFields) +
               " separated by \"|\".";
    for (size_t i = 0; i < kFields; ++i) {
        if (fields[i].empty()) return fieldAt(i) + " is empty.";
        const size_t limit = i < 5 ? kMaxSessionText : kMaxListField;
        if (fields[i].size() > limit) return fieldAt(i) + longerThan(limit);
    }

    copyText(d->sessionId, fields[0]);
    copyText(d->boardId, fields[1]);
    copyText(d->customer, fields[2]);
    copyText(d->part, fields[3]);
    copyText(d->revision, fields[4]);

    const std::vector<std::string_view> labels = split(fields[5], ',');
    size_t count = 0;
    for (; count < labels.size() && count < kCouponCount && !labels[count].empty(); ++count) {
        if (labels[count].size() > kMaxCouponLabel)
            return fieldAt(5) + ": label " + std::to_string(count + 1) + longerThan(kMaxCouponLabel);
        copyText(d->coupons[count].label, labels[count]);
    }
    // An empty label ends the labels: one after it would be dropped without a word.
    for (size_t k = count; k < labels.size() && k < kCouponCount; ++k)
        if (!labels[k].empty()) return fieldAt(5) + ": label " + std::to_string(count + 1) + " is empty.";
    auto& c = d->coupons;
    const size_t entries[] = {
        readNumbers<double>(fields[6], [&](int k, double v) { c[k].spec = v; }),
        readNumbers<int>(fields[7], [&](int k, int v) { c[k].mode = v; }),
        readNumbers<double>(fields[8], [&](int k, double v) { c[k].tolerance = v; }),
        readNumbers<double>(fields[9], [&](int k, double v) { c[k].trace = v; }),
        readNumbers<double>(fields[10], [&](int k, double v) { c[k].space = v; }),
    };
    // A list shorter than the labels would leave coupons half defined (a missing mode makes a
    // coupon single-ended); a longer one holds numbers that belong to no coupon.
    for (size_t i = 0; i < std::size(entries); ++i)
        if (entries[i] != count)
            return fieldAt(6 + i) + " has " + counted(entries[i], "number", "numbers") + " for " +
                   counted(count, "label", "labels") + ".";
    return std::nullopt;
}

// One list of line 2: an entry per defined coupon, separated by ",".
template <class Entry>
std::string list(const SessionDefinition& d, Entry entry)
{
    std::string out;
    for (int k = 0; k < kCouponCount && d.coupons[k].label[0] != '\0'; ++k) {
        if (k > 0) out += ',';
        out += entry(d.coupons[k]);
    }
    return out;
}

// The shortest text that reads back as the same number.
std::string shortest(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::string formatDefinitions(const SessionDefinition& d)
{
    std::string out = "Kelvaro session definitions\n";
    for (const char* text : {d.sessionId, d.boardId, d.customer, d.part, d.revision}) {
        out += text;
        out += '|';
    }
    out += list(d, [](const CouponDefinition& c) { return std::string(c.label); }) + '|';
    out += list(d, [](const CouponDefinition& c) { return shortest(c.spec); }) + '|';
    out += list(d, [](const CouponDefinition& c) { return std::to_string(c.mode); }) + '|';
    out += list(d, [](const CouponDefinition& c) { return shortest(c.tolerance); }) + '|';
    out += list(d, [](const CouponDefinition& c) { return shortest(c.trace); }) + '|';
    out += list(d, [](const CouponDefinition& c) { return shortest(c.space); }) + '\n';
    return out;
}

bool parseDefinitions(std::string_view text, bool complete, SessionDefinition* out, std::string* why)
{
    const size_t headingEnd = text.find('\n');
    std::string_view line = headingEnd == std::string_view::npos ? std::string_view() : text.substr(headingEnd + 1);
    const size_t lineEnd = line.find('\n');
    line = line.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    SessionDefinition d;
    std::optional<std::string> problem;
    if (text.empty()) problem = "The file is empty.";
    // The read stopped inside line 2.
    else if (!complete && headingEnd != std::string_view::npos && lineEnd == std::string_view::npos)
        problem = "Line 2" + longerThan(kMaxDefinitionLine);
    else if (line.empty()) problem = missingLine2(text);
    else problem = readLine2(line, &d);
    if (problem) {
        if (why) *why = *problem;
        return false;
    }
    *out = d;
    return true;
}

std::optional<std::string> logTextProblem(std::string_view what, std::string_view text)
{
    for (const char c : text) {
        if (c == '"') return std::string(what) + " must not contain a double quote.";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::string(what) + " must not contain a line break or another control character.";
    }
    return std::nullopt;
}

std::optional<std::string> utf8Problem(std::string_view what, std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t len = 0;
        unsigned cp = 0, least = 0;
        if (c < 0x80) len = 1, cp = c;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1Fu, least = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0Fu, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07u, least = 0x10000;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        // Not overlong, not a surrogate, not past U+10FFFF.
        if (!ok || cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return std::string(what) + " must be UTF-8 text: it holds bytes that are not.";
        i += len;
    }
    return std::nullopt;
}

std::optional<std::string> fileNameProblem(std::string_view what, std::string_view text)
{
    if (text.find('/') != std::string_view::npos) return std::string(what) + " must not contain \"/\".";
    if (text == "." || text == "..") return std::string(what) + " must not be \".\" or \"..\".";
    if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
        return std::string(what) + " must not begin or end with a space.";
    return logTextProblem(what, text);
}

std::optional<std::string> formulaProblem(std::string_view what, std::string_view text)
{
    if (text.starts_with('=') || text.starts_with('@'))
        return std::string(what) + " must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.";
    return std::nullopt;
}

std::optional<std::string> lengthProblem(std::string_view what, std::string_view text, size_t limit)
{
    if (text.size() <= limit) return std::nullopt;
    char message[96];
    std::snprintf(message, sizeof message, " is too long: at most %zu characters.", limit);
    return std::string(what) + message;
}

}  // namespace kelvaro

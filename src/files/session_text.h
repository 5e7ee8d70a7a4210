// The texts of a session, without the program around them: the definitions file's second line
// read into a definition and a definition written as such a file, and the checks that keep
// names and log lines sound.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"

namespace kelvaro {

struct CouponDefinition {
    char label[32] = {};
    double spec = 0.0;                    // Ohm
    double tolerance = 0.0;               // %
    int mode = 0;                         // 1 = differential
    double trace = 0.0, space = 0.0;      // mil
};

// What a definitions file defines: the session's names and its coupons.
struct SessionDefinition {
    char sessionId[64] = {};
    char boardId[64] = {};
    char customer[64] = {};
    char part[64] = {};
    char revision[64] = {};
    std::array<CouponDefinition, kCouponCount> coupons{};
};

// Limits of a definitions file: the bytes read of it at most, line 2 and a list field.
inline constexpr size_t kMaxDefinitionsRead = 65536;
inline constexpr size_t kMaxDefinitionLine = 1023;
inline constexpr size_t kMaxListField = 127;
inline constexpr size_t kMaxSessionText = sizeof(SessionDefinition::sessionId) - 1;   // 63
inline constexpr size_t kMaxCouponLabel = sizeof(CouponDefinition::label) - 1;        // 31

// Copies text into a fixed field, cut to fit and always terminated.
template <size_t N>
void copyText(char (&out)[N], std::string_view text)
{
    const size_t n = std::min(text.size(), N - 1);
    text.copy(out, n);
    out[n] = '\0';
}

// Reads a definitions file's text (all of it, or its first bytes when complete is false): line 1
// is a heading, line 2 holds exactly 11 non-empty "|"-separated fields. On success the whole
// definition is replaced, every coupon the lists do not supply undefined. A text over its
// limit makes the file invalid, so nothing is cut without the operator seeing it, and so do
// lists of unequal length: every list has one entry per label. False when the text is not a
// valid definition; out is then unchanged and why (when given) names the line and field at fault.
bool parseDefinitions(std::string_view text, bool complete, SessionDefinition* out, std::string* why = nullptr);

// The definitions file of a definition, as parseDefinitions reads it: a heading line, then
// line 2 with the five texts and the lists of the coupons defined one after another from
// coupon 1 (up to the first without a label), each number in the shortest form that reads back
// the same; LF line ends. Whether the file reads back as d is the caller's to check.
std::string formatDefinitions(const SessionDefinition& d);

// Why a text cannot go into a session log line (a double quote or a control character such
// as a line break would break the line for every reader), or nothing when it can. what names
// the field in the message: "Customer", "Label of Coupon #3".
std::optional<std::string> logTextProblem(std::string_view what, std::string_view text);

// Why a text is not UTF-8 (a serial scanned or sent in another encoding, which the results server
// could only take with its bytes replaced), or nothing when it is.
std::optional<std::string> utf8Problem(std::string_view what, std::string_view text);

// Why an ID cannot name a directory or the start of a file name under the session's
// directory, or nothing when it can. Empty IDs pass: the caller decides whether they may be.
std::optional<std::string> fileNameProblem(std::string_view what, std::string_view text);

// Why an ID the operator types or scans cannot be taken, or nothing: one that begins with "=" or
// "@" is what a spreadsheet runs as a formula (its cells are neutralised in every CSV too, but
// such an ID is never meant).
std::optional<std::string> formulaProblem(std::string_view what, std::string_view text);

// Why a text is longer than its field allows, or nothing.
std::optional<std::string> lengthProblem(std::string_view what, std::string_view text, size_t limit);

}  // namespace kelvaro

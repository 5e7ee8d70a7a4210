// Texts quoted for the formats the program writes for other programs: a JSON string, a JSON
// number and a CSV field.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

// "text" with its quotes and backslashes escaped and control characters as \u00XX.
std::string jsonQuoted(std::string_view text);

// A number for JSON: the shortest text that reads back as the same double, or printed with a
// printf format ("%.3f", "%.12g"); null when it is not a finite number (JSON has no NaN or
// infinity).
std::string jsonNumber(double v);
std::string jsonNumber(double v, const char* format);

// The text as it is, or in double quotes (a quote doubled) when it holds a comma, quote or line
// break.
std::string csvQuoted(std::string_view text);

}  // namespace kelvaro

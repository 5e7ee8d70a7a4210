// Texts quoted for the formats the program writes for other programs: a JSON string and a CSV
// field.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

// "text" with its quotes and backslashes escaped and control characters as \u00XX.
std::string jsonQuoted(std::string_view text);

// The text as it is, or in double quotes (a quote doubled) when it holds a comma, quote or line
// break.
std::string csvQuoted(std::string_view text);

}  // namespace kelvaro

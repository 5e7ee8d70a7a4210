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

// A text as a spreadsheet cell it would not run: a spreadsheet takes a cell that begins with
// "=", "@", "+" or "-", a tab or a carriage return, for a formula, so such a text is led by a
// single quote, which spreadsheets show as text. A text of single quotes before such a
// character gets one more, so that spreadsheetText always takes back just what was added.
// Any other text stays as it is.
std::string spreadsheetCell(std::string_view text);

// The text a cell of spreadsheetCell holds: its added quote taken off.
std::string_view spreadsheetText(std::string_view cell);

// The text as a spreadsheet cell, as it is, or in double quotes (a quote doubled) when it holds
// a comma, quote or line break.
std::string csvQuoted(std::string_view text);

}  // namespace kelvaro

// The text of one line of the message log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaro {

inline constexpr std::size_t kMessageBuffer = 384;

// Formats one line into buf, "> text\n" for code 0 and "> ERROR #code: text\n" otherwise: a
// longer line is cut (on a character boundary) and still ends in a newline. The line, in buf.
std::string_view formatMessage(char (&buf)[kMessageBuffer], int code, std::string_view text);

// A message written while a remote command ran, kept for the command's answer.
struct CapturedMessage {
    int code = 0;
    std::string text;
};

}  // namespace kelvaro

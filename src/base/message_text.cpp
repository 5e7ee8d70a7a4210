#include "base/message_text.h"

#include <algorithm>
#include <cstdio>

namespace kelvaro {

std::string_view formatMessage(char (&buf)[kMessageBuffer], int code, std::string_view text)
{
    const int len = static_cast<int>(std::min<size_t>(text.size(), kMessageBuffer));
    const int n = code == 0 ? std::snprintf(buf, sizeof buf, "> %.*s\n", len, text.data())
                            : std::snprintf(buf, sizeof buf, "> ERROR #%d: %.*s\n", code, len, text.data());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return {buf, static_cast<size_t>(n)};
    // Cut: the newline takes the last place, moved back so no character is left half.
    size_t cut = sizeof buf - 2;
    while (cut > 0 && (static_cast<unsigned char>(buf[cut]) & 0xC0) == 0x80) --cut;
    buf[cut] = '\n';
    buf[cut + 1] = '\0';
    return {buf, cut + 1};
}

}  // namespace kelvaro

#include "base/quoted_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelvaro {

std::string jsonQuoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(u));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string jsonNumber(double v)
{
    if (!std::isfinite(v)) return "null";
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("null");
}

std::string jsonNumber(double v, const char* format)
{
    if (!std::isfinite(v)) return "null";
    char text[400];   // the widest double with "%f": 309 digits and the decimals
    const int n = std::snprintf(text, sizeof text, format, v);
    return n > 0 && static_cast<size_t>(n) < sizeof text ? std::string(text, static_cast<size_t>(n)) : std::string("null");
}

std::string csvQuoted(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace kelvaro

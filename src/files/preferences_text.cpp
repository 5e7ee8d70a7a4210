/*
 * Reads "key = value" text into entries and writes single values back into it. Parsing records the
 * byte range of each entry's line, and an edit parses the text again and uses those ranges to
 * replace one line, so comments, order and the other lines stay byte for byte. Values stay text
 * until the switch and number conversions at the end, which give nothing for text they do not
 * accept.
 */
#include "files/preferences_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Text of nothing but space leaves b at the end and e at the start, so b < e also covers that
// case.
std::string trim(std::string_view s)
{
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto b = std::find_if_not(s.begin(), s.end(), space);
    auto e = std::find_if_not(s.rbegin(), s.rend(), space).base();
    return b < e ? std::string(b, e) : std::string();
}

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

std::filesystem::path systemPreferencesPath()
{
    // A variable set to an empty string counts as not set.
    const char* chosen = std::getenv("KELVARO_SYSTEM_INI");
    return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path("/etc/kelvaro/kelvaro.ini");
}

PreferencesText parsePreferences(const std::string& text)
{
    PreferencesText out;
    // An editor saving UTF-16 (Notepad's "Unicode") puts a NUL beside every character: no line
    // of it would read as meant.
    if (startsWith(text, "\xFF\xFE") || startsWith(text, "\xFE\xFF")) {
        out.error = "it is UTF-16 text, not UTF-8";
        return out;
    }
    // Some editors begin a UTF-8 file with a byte-order mark; it is no part of the first key.
    size_t at = startsWith(text, kUtf8Mark) ? kUtf8Mark.size() : 0;
    for (int number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const size_t begin = at;
        at = end + 1;
        // The next start is already past the '\n', so dropping the '\r' only shortens this line:
        // in "a = 1\r\nb = 2" the first line is bytes 0 to 5 and the next begins at 7.
        if (end > begin && text[end - 1] == '\r') --end;
        const std::string content = trim(std::string_view(text).substr(begin, end - begin));
        if (content.empty() || content.front() == '#') continue;
        // The first '=' splits, so "a = b=c" has the value "b=c". A line without '=' gets an empty
        // key and fails like "= 5"; an empty value is accepted.
        const size_t eq = content.find('=');
        const std::string key = eq == std::string::npos ? std::string() : trim(std::string_view(content).substr(0, eq));
        if (key.empty()) {
            out.error = "line " + std::to_string(number) + ": not \"key = value\"";
            return out;
        }
        out.entries.push_back({key, trim(std::string_view(content).substr(eq + 1)), number, begin, end});
    }
    return out;
}

std::optional<std::string> withPreference(const std::string& text, const std::string& key, const std::string& value)
{
    const PreferencesText parsed = parsePreferences(text);
    if (parsed.error) return std::nullopt;
    const std::string line = key + " = " + value;
    const PreferenceEntry* last = nullptr;
    for (const PreferenceEntry& e : parsed.entries)
        if (e.key == key) last = &e;
    // With a repeated key the last line is the one replaced. Its range stops before the line
    // ending, which is therefore kept.
    if (last) return text.substr(0, last->begin) + line + text.substr(last->end);
    const bool crlf = text.find("\r\n") != std::string::npos;
    std::string out = text;
    // An unfinished last line is closed first, or the new key would run on from it; a lone
    // byte-order mark needs no such break.
    if (!out.empty() && out.back() != '\n' && out != kUtf8Mark) out += crlf ? "\r\n" : "\n";
    return out + line + (crlf ? "\r\n" : "\n");
}

std::optional<bool> preferenceSwitch(const std::string& value)
{
    std::string v = value;
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v == "on" || v == "yes" || v == "true" || v == "1") return true;
    if (v == "off" || v == "no" || v == "false" || v == "0") return false;
    return std::nullopt;
}

std::optional<double> plainNumber(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // Not strtod: the locale's decimal comma must not change what a file means.
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Parsing stops at the first character that does not fit, so "1,5" ends at the comma and is
    // refused. "inf" and "nan" do parse, hence the finite check.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace kelvaro

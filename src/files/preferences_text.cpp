#include "files/preferences_text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace kelvaro {

namespace {

std::string trim(const std::string& s)
{
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto b = std::find_if_not(s.begin(), s.end(), space);
    auto e = std::find_if_not(s.rbegin(), s.rend(), space).base();
    return b < e ? std::string(b, e) : std::string();
}

}  // namespace

PreferencesText parsePreferences(const std::string& text)
{
    PreferencesText out;
    size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string content = trim(line);
        if (content.empty() || content.front() == '#') continue;
        const size_t eq = content.find('=');
        const std::string key = eq == std::string::npos ? std::string() : trim(content.substr(0, eq));
        if (key.empty()) {
            out.error = "line " + std::to_string(number) + ": not \"key = value\"";
            return out;
        }
        out.entries.push_back({key, trim(content.substr(eq + 1)), number});
    }
    return out;
}

std::optional<std::string> withPreference(const std::string& text, const std::string& key, const std::string& value)
{
    const PreferencesText parsed = parsePreferences(text);
    if (parsed.error) return std::nullopt;
    const std::string line = key + " = " + value;
    int number = 0;
    for (const PreferenceEntry& e : parsed.entries)
        if (e.key == key) number = e.line;
    if (number == 0) {
        const bool crlf = text.find("\r\n") != std::string::npos;
        std::string out = text;
        if (!out.empty() && out.back() != '\n') out += crlf ? "\r\n" : "\n";
        return out + line + (crlf ? "\r\n" : "\n");
    }
    size_t at = 0;
    for (int n = 1; n < number; ++n) at = text.find('\n', at) + 1;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    return text.substr(0, at) + line + text.substr(end);
}

std::optional<bool> preferenceSwitch(const std::string& value)
{
    std::string v = value;
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v == "on" || v == "yes" || v == "true" || v == "1") return true;
    if (v == "off" || v == "no" || v == "false" || v == "0") return false;
    return std::nullopt;
}

}  // namespace kelvaro

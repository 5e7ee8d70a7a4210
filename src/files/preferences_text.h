// The text of the program's own preferences file ("kelvaro.ini"): "key = value" lines, blank
// lines and "#" comments, in UTF-8 (a leading byte-order mark is read past and kept). The
// operator's settings stay in "user.ini"; what the program adds beyond them goes here, so that
// file keeps its format.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

// The largest preferences file the program reads; it never writes a larger one.
inline constexpr size_t kMostPreferenceBytes = 64 * 1024;

// The preferences file every user of the computer shares, read before the user's own
// "kelvaro.ini" and never written: /etc/kelvaro/kelvaro.ini, or the file the environment
// variable KELVARO_SYSTEM_INI names when it is set and not empty.
std::filesystem::path systemPreferencesPath();

struct PreferenceEntry {
    std::string key, value;
    int line = 0;               // 1-based
    size_t begin = 0, end = 0;  // the line's bytes in the text, its line ending left out
};

// The entries in file order, or why the text does not read (the line named).
struct PreferencesText {
    std::vector<PreferenceEntry> entries;
    std::optional<std::string> error;
};

PreferencesText parsePreferences(const std::string& text);

// "on"/"off" (also yes/no, true/false, 1/0, any case); nothing for another word.
std::optional<bool> preferenceSwitch(const std::string& value);

// The text with "key = value" set: the key's last line replaced (its line ending kept), or a
// line added at the end. Every other byte stays as it was, a byte-order mark included.
// Nothing when the text does not read, so a file the operator is still mending is never
// rewritten.
std::optional<std::string> withPreference(const std::string& text, const std::string& key, const std::string& value);

// A value's number, trailing blanks allowed, read the same in every locale; nothing when it is
// not a whole finite number.
std::optional<double> plainNumber(std::string_view text);

}  // namespace kelvaro

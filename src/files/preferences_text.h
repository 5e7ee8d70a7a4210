// The text of the program's own preferences file ("kelvaro.ini"): "key = value" lines, blank
// lines and "#" comments. The operator's settings stay in "user.ini"; what the program adds
// beyond them goes here, so that file keeps its format.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvaro {

struct PreferenceEntry {
    std::string key, value;
    int line = 0;               // 1-based
};

// The entries in file order, or why the text does not read (the line named).
struct PreferencesText {
    std::vector<PreferenceEntry> entries;
    std::optional<std::string> error;
};

PreferencesText parsePreferences(const std::string& text);

// "on"/"off" (also yes/no, true/false, 1/0, any case); nothing for another word.
std::optional<bool> preferenceSwitch(const std::string& value);

}  // namespace kelvaro

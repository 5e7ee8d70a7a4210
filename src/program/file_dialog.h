// The file dialog as the file operations use it: each family of files has its own folder under
// the working directory, which only the first dialog of that family in a run opens in.
#pragma once

#include <optional>
#include <string>

namespace kelvaro {

class Clock;
struct Program;

struct FileChoice {
    int* firstBrowse;            // the family's first-dialog flag, cleared by the dialog
    const char* folder;          // "waveforms", "datalogs", "images", ...
    std::string defaultName;
    const char* typeList;        // "CSV (*.csv)"
    const char* title;
    bool save;                   // a save button and new folders allowed, else a select button
    bool newFolders = false;     // new folders allowed with a select button too
};

// The chosen path, or nothing when the operator cancelled.
std::optional<std::string> askForFile(Program& p, const FileChoice& choice);

// A proposed file name: stem followed by suffix. An empty stem becomes the date and time
// ("20261216_093007.kelvaro"), so the name proposed is never that of a hidden file.
std::string visibleFileName(Clock& clock, const std::string& stem, const char* suffix);

// The text of PANEL_SERIAL followed by suffix, made visible as above: the default name of an export.
std::string serialFileName(Program& p, const char* suffix);

}  // namespace kelvaro

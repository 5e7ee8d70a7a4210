// The working directories under the program's working directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvaro {

struct Program;

// Creates "images", "waveforms", "settings", "datalogs", "sessions" and "definitions", in
// this order, where they are missing. Failures are silent: later file operations report
// their own. Returns 1.
int checkDirs(const std::filesystem::path& workDir);

// Removes the temporary files of writes that never finished because their program was killed:
// regular files of the safe write's naming (".NAME.tmp-PID-N") whose process no longer runs, in
// the working directory, "settings", "waveforms", "images", "datalogs", "definitions", and each
// folder in "sessions" with its "readings". Nothing else is touched, and a file of a process
// that runs stays. Returns how many were removed.
int removeStaleTemporaries(const std::filesystem::path& workDir);

// Creates one directory (a relative path is taken under the working directory).
// 1 created; -1 it already exists (message 2011); -2 it could not be created (message 2012).
// Messages go to target as for writeMessage; -1 is silent.
int createDir(Program& p, const std::filesystem::path& dir, int target);

// Started from the desktop's menu the program keeps its folders in "Kelvaro" under the home
// directory, made when missing (mode 0755), not in the home directory itself. The folder, or
// nothing and *error when there is no home directory or the folder cannot be made.
std::optional<std::filesystem::path> desktopWorkDir(const char* home, std::string* error);

}  // namespace kelvaro

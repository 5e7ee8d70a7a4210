// The working directory the program keeps its files under.
#pragma once

#include <filesystem>
#include <string>

namespace kelvaro {

// A path the program writes to: a relative one lies under the working directory.
std::string inWorkDir(const std::filesystem::path& workDir, const std::string& path);

}  // namespace kelvaro

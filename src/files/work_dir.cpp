/*
 * Puts relative paths under the working directory and returns absolute ones unchanged.
 */
#include "files/work_dir.h"

namespace kelvaro {

std::string inWorkDir(const std::filesystem::path& workDir, const std::string& path)
{
    const std::filesystem::path f(path);
    return f.is_absolute() ? path : (workDir / f).string();
}

}  // namespace kelvaro

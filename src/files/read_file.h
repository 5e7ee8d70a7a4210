// Reading a whole file the program was pointed at, up to the most it can need of it: opened,
// read and closed within one call, each step reporting on its own.
#pragma once

#include <cstddef>
#include <string>

namespace kelvaro {

struct FileRead {
    bool opened = false;        // false: nothing else below holds
    bool complete = false;      // the file ended within the limit
    bool readFailed = false;    // a directory, for one, opens and then does not read
    bool closeFailed = false;
    std::string bytes;          // what was read, at most the limit
};

FileRead readFileUpTo(const std::string& path, size_t limit);

}  // namespace kelvaro

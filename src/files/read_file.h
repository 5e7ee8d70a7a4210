// Reading a whole file the program was pointed at, up to the most it can need of it: opened,
// read and closed within one call, each step reporting on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaro {

struct FileRead {
    bool opened = false;        // false: nothing else below holds
    bool complete = false;      // the file ended within the limit
    bool readFailed = false;
    bool closeFailed = false;
    std::string refusal;        // not opened because the name is no regular file: what it is instead
    std::string bytes;          // what was read, at most the limit
};

// Opens path for reading without waiting, only when it is a regular file (or a link to one):
// the descriptor, or -1 with errno from the failed call, or with refusal saying what the name
// is instead ("It is a named pipe, not a regular file.").
int openRegularFile(const std::string& path, std::string* refusal);

// Only a regular file (or a link to one) is read. Anything else, a named pipe, a folder or a
// device, is refused without waiting and without reading from it.
FileRead readFileUpTo(const std::string& path, size_t limit);

// An operation's message for a file that did not open, followed by the refusal when there is one.
std::string openFailureText(std::string_view message, const FileRead& file);

}  // namespace kelvaro

// The settings file: "user.ini" in the working directory, read at start-up.
#pragma once

namespace kelvaro {

struct Program;

// autosave 1 reads "user.ini" from the working directory. A file that cannot be opened is
// reported (2231 "Could not load user.ini from disk.") and gives -1; the panel keeps its values.
// Reading the file's settings is not built yet: an existing file is left alone and gives 0.
int loadSettings(Program& p, int autosave);

}  // namespace kelvaro

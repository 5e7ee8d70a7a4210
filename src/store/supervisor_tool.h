// `kelvaro-results supervisor`: adds, removes and lists the supervisors who may allow readings
// while logging is locked. Their PINs are read from the terminal (without echo) or standard
// input, never from the command line, and kept only as Argon2id hashes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files/supervisor_file.h"

namespace kelvaro {

struct SupervisorAccess {
    // One line the user types for the prompt ("PIN: "), not shown; nothing at the end of the input.
    std::function<std::optional<std::string>(const std::string& prompt)> readPin;
    // Whom the supervisors' file and its folder must belong to: root. A test passes its own id.
    uid_t owner = kRootUid;
    bool askTwice = false;   // the PIN is typed on a terminal: asked again, to catch a slip
};

extern const char* const kSupervisorUsage;

// words: what follows "supervisor" on the command line. The exit status (0, 1 failed, 2 bad usage).
int runSupervisorCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                         const SupervisorAccess& access);

}  // namespace kelvaro

// kelvaro-results: lists the results store as CSV or JSON, imports the session logs into it and
// sends what waits to the results server. Data goes to out, messages to err; the result is the
// exit status (0 done, 1 failed, 2 bad usage).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kelvaro {

// args are the command line's words after the program's name.
int runResultsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kelvaro

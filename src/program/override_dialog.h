// The supervisor's override, in the window only: when the lockout refuses LOG, a supervisor may
// allow a stated number of readings with a badge and a PIN, for a reason. The PIN is checked
// against the supervisors' file (Argon2id hashes, a file only root may write) and never logged,
// stored or shown; every override is a record, its readings used kept up to date as they are
// logged. With no supervisors' file no override can be given, and the dialogue says so; a wrong
// badge or PIN allows nothing.
#pragma once

#include <string>

namespace kelvaro {

struct Program;

// GUI thread, LOG refused for `refusal`: offers the override. True when a supervisor allowed
// readings (the next LOG is counted against them), false when none was given.
bool offerSupervisorOverride(Program& p, const std::string& refusal);

}  // namespace kelvaro

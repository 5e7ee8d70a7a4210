// One running program: its state and what it reaches the outside world through.
// Operations are plain functions taking the Program; nothing lives in globals.
#pragma once

#include <filesystem>

#include "core/clock.h"
#include "core/state.h"

namespace kelvaro {

class ByteLink;

struct Program {
    Program(ByteLink& link, Clock& clock, std::filesystem::path workDir = std::filesystem::current_path())
        : link(link), clock(clock), workDir(std::move(workDir)) {}

    State state;
    ByteLink& link;                      // the instrument's USB serial converter
    Clock& clock;
    std::filesystem::path workDir;       // where "user.ini", "sessions", "waveforms", ... live
};

}  // namespace kelvaro

// Whether the program is ending, and with which exit status. Set once, by the first of a fatal
// error and an exit request; a stop signal (SIGINT, SIGTERM) counts as ending too. From then on
// nothing talks to the instrument. Safe from any thread.
#pragma once

#include <atomic>

namespace kelvaro {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;   // after a fatal error popup

struct Ending {
    // -1 while the program runs; then the exit status it ends with.
    std::atomic<int> status{-1};
    // Whether SIGINT or SIGTERM has arrived (set by main; safe from any thread).
    bool (*stopSignalled)() = nullptr;

    // Marks the program as ending with status (0 asked to exit, 1 a fatal error), unless it
    // already is: the first reason stands. True when this call marked it.
    bool begin(int exitStatus)
    {
        int running = -1;
        return status.compare_exchange_strong(running, exitStatus);
    }
    // True once the program is ending or a stop signal has arrived.
    bool isEnding() const { return status.load() >= 0 || (stopSignalled && stopSignalled()); }
};

}  // namespace kelvaro

// The stopwatch that instrumented operations start and stop around their work, on a
// millisecond counter that wraps like a 32-bit clock().
#pragma once

#include <cstdint>

namespace kelvaro {

struct Stopwatch {
    int stopwatchStart = 0;               // clock() ticks, ms
    int stopwatchStop = 0;
    float stopwatchElapsed = 0.0f;        // s

    void start(int nowMs) { stopwatchStart = nowMs; }
    // Stops at nowMs; the elapsed seconds, the counter's difference taken unsigned.
    float stop(int nowMs)
    {
        stopwatchStop = nowMs;
        const uint32_t ms = static_cast<uint32_t>(stopwatchStop) - static_cast<uint32_t>(stopwatchStart);
        stopwatchElapsed = static_cast<float>(ms / 1000.0);
        return stopwatchElapsed;
    }
};

}  // namespace kelvaro

// The program's stopwatch, started and stopped around instrumented operations on the program's
// clock; with show 1 its reading goes to the message log.
#pragma once

#include <string_view>

namespace kelvaro {

class Clock;
class UiModel;
struct Stopwatch;

// stopwatchStart = the millisecond counter; returns 1.
int startTimer(Stopwatch& watch, Clock& clock);
// stopwatchStop = the counter, stopwatchElapsed = seconds since the start; with show 1 the
// line "label: seconds\n" (three decimals) is appended to the message log. Returns 1.
int stopTimer(Stopwatch& watch, Clock& clock, UiModel& ui, std::string_view label, int show);

}  // namespace kelvaro

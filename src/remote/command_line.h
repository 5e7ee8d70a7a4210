// One line of the remote-control protocol read into a command: SCPI-style headers, case-
// insensitive, in their short or long form ("CONF:LIM" or "configure:limits"), a "?" for a
// query, then the parameters. Only the form of the line is checked here; whether a value fits
// the control it goes to is the command's own check.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace kelvaro {

enum class Verb {
    Identify,          // *IDN?
    NextError,         // SYST:ERR?
    Reset,             // *RST
    Channel,           // CONF:CHAN DIFF|CH1|CH2   and CONF:CHAN?
    Limits,            // CONF:LIM <lo>,<hi>
    Window,            // CONF:WIN <start>,<end>
    Coupon,            // CONF:COUP <start>,<end>
    Dielectric,        // CONF:DIEL <k>
    Averaging,         // CONF:AVG <n>
    Filter,            // CONF:FILT OFF|<ps>
    AutoAcquire,       // CONF:AUTO ON|OFF
    HandsFree,         // CONF:HANDS ON|OFF
    Acquire,           // ACQ
    Reading,           // READ?
    Waveform,          // WFM?
    CalInternal,       // CAL:INT
    CalExternal,       // CAL:EXT
    CalZero,           // CAL:ZERO
    CalCoupon,         // CAL:COUP
    QuickSession,      // SESS:QUICK
    LoadDefinitions,   // SESS:LOAD <file>
    StartSession,      // SESS:START
    CancelSession,     // SESS:CANC
    Serial,            // SESS:SERIAL <text>
    PickCoupon,        // SESS:COUPON <label>
    Log,               // LOG
    EndSession,        // SESS:END
    RemakeReport,      // SESS:REPORT <log file>
    ReportPdf,         // SESS:PDF?
    Statistics,        // STAT? [label]
    VoidReading,       // SESS:VOID <reason>
    SimFixture,        // SIM:FIX <fixture>   and SIM:FIX?   (the simulated bench only)
    Operator,          // SYST:OPER <badge>   and SYST:OPER?
    CalStatus,         // CAL:STAT?   the status line of verification and calibration, as JSON
};

// The longest text parameter a line may carry: a path.
inline constexpr size_t kMaxCommandText = 259;

struct Command {
    Verb verb = Verb::Identify;
    bool query = false;
    int numberCount = 0;
    std::array<double, 2> numbers{};   // the numeric parameters, in order
    std::string word;                  // a keyword parameter, upper case: DIFF, CH1, OFF, ON, ...
    std::string text;                  // a text parameter: a path, a serial, a coupon label
};

// An answer "ERR <code> <text>". Protocol errors carry the standard SCPI codes (negative);
// a failed operation the program's own message code.
struct CommandError {
    int code = 0;
    std::string text;
};

std::string errorAnswer(const CommandError& e);

// Reads one line (without its line end). Never throws; any byte sequence gives a command or an error.
std::variant<Command, CommandError> parseCommand(std::string_view line);

}  // namespace kelvaro

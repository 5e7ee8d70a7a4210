// The instrument as its functions see it: the link to it, the clock, whether the program is
// ending, the port codes, the calibration state and the last raw record. Every function of
// this room takes an Instrument (or less); none reaches the program around it.
#pragma once

#include <array>

#include "base/clock.h"
#include "base/ending.h"
#include "base/record.h"
#include "instrument/byte_link.h"
#include "instrument/port_codes.h"

namespace kelvaro {

// The link's state. The open device itself (the driver handle) is held by the ByteLink.
struct LinkState {
    int ftdiopened = 0;                   // 1 while the device is open
    std::array<unsigned char, 10> stimulusPortCode = kStimulusPortCode;
    std::array<unsigned char, 20> samplerPortCode = kSamplerPortCode;
    unsigned char stimulusPort = 5;       // codes last selected: pair 2, sampler 4
    unsigned char samplerPort = 10;
};

// Model, calibration tables and calibration results.
struct CalState {
    int channels = 0;                     // 2, 4, 8, 12, 16, 20; 0 until recognised
    char model[8] = {};                   // "Q2" .. "Q20"

    std::array<double, 4> timebaseArr{7.5e-08, 7.5e-08, 7.5e-08, 7.5e-08};
    std::array<double, 4> calWindowArr{1.2e-08, 3e-08, 1.2e-08, 3e-08};
    std::array<double, 4> calGuardArr{2e-09, 1.1e-08, 1e-09, 5e-09};
    std::array<double, 4> calAdjustArr{1.1, 1.275, 0.825, 1.0};
    std::array<double, 4> calIdxAvgArr{1.75, 2.05, 1.65, 2.15};
    std::array<int, 4> edgeIdxArr{205, 171, 205, 171};

    int calMode = 0;
    double timebase = 0.0;                // s
    double calWindow = 0.0;
    double calGuard = 0.0;
    double calAdjust = 0.0;
    double calIdxAvg = 0.0;
    double calIncrement = 0.0;            // ticks, integral value
    int edgeIdx = 0;
    int calDelay = 0;                     // ticks added to every acquisition start

    double vstartCoax = 0.0, vstartTwinax = 0.0;      // counts
    double vendCoax = 0.0, vendTwinax = 0.0;
    double vamplCoax = 1000.0, vamplTwinax = 1000.0;
    int idx150Coax = 0, idx150Twinax = 0;

    double extVamplCoaxDiff = 0.0, extVamplTwinaxDiff = 0.0;
    int extCalDelayDiff = 0;
    double extVamplCoaxSE = 0.0, extVamplTwinaxSE = 0.0;
    int extCalDelaySE = 0;
    int extOpenIdxDiff = 0, extOpenIdxSE = 0;

    int calClock = 0;                     // clock() of the last recalibration, ms
};

// The last record read, as it came off the wire and as counts.
struct RawRecord {
    std::array<unsigned char, kRecordBytes> rawBytes{};
    Record rawWaveform{};
};

struct Instrument {
    Instrument(ByteLink& byteLink, Clock& clock, const Ending& ending)
        : byteLink(byteLink), clock(clock), ending(ending)
    {
    }

    ByteLink& byteLink;                   // the instrument's USB serial converter
    Clock& clock;
    const Ending& ending;                 // once ending, nothing more goes to the instrument
    LinkState link;
    CalState cal;
    RawRecord raw;
};

// Waits for the instrument to settle after a port change or a recalibration; not at all once
// the program is ending, when nothing more is asked of the instrument.
inline void settle(Instrument& in, double seconds)
{
    if (!in.ending.isEnding()) in.clock.wait(seconds);
}

}  // namespace kelvaro

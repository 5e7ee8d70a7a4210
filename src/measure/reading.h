// A reading: one judged acquisition as a value. The verdict and its figures, the settings the
// acquisition was made under (read once, where it starts), the time it was made (one reading of
// the clock, with its UTC offset) and its trace. Everything that shows, logs, stores or reports a
// reading takes it from this value. Fixed size: made with every acquisition, it allocates nothing.
#pragma once

#include "base/clock.h"
#include "base/record.h"
#include "measure/judgement.h"
#include "measure/verdict.h"

namespace kelvaro {

// The channels a reading is made on, by the instrument's codes.
inline constexpr int kChanDiff = 4;       // differential: pair 2, samplers 4 and 5
inline constexpr int kChanCh1 = 14;       // single-ended CH1+
inline constexpr int kChanCh2 = 15;       // single-ended CH2+

enum class CalKind { Internal, External };

// The settings in force when the acquisition began. The channel and limits are those the trace
// was judged against: a judgement again (the limits or the window changed, no acquisition since)
// keeps the acquisition's other settings and its time.
struct ReadingSettings {
    int channel = 0;                        // kChanDiff, kChanCh1, kChanCh2; -1 none ticked
    bool differential = false;
    double lower = 0.0, upper = 0.0;        // the limits, Ohm
    double windowStart = 0.0, windowEnd = 0.0;   // the x window, inches from the zero
    double couponStart = 0.0, couponEnd = 0.0;   // inches from the zero
    double zero = 0.0;                      // absolute inches
    double dielectric = 0.0;
    int averaging = 0;
    bool filterOn = false;
    int filterWidthPs = 0;
    CalKind calKind = CalKind::Internal;
    char calIso[40] = {};                   // the last calibration this run, ISO 8601; empty: none
    // The calibration and the verification in force (their records' ids); empty: none known.
    char calibrationId[40] = {};
    char verificationId[40] = {};
    long settingsChanges = 0;               // the settings' count when the acquisition began
};

struct Reading {
    // judge()'s figures; pass is the verdict under the decision rule in force (judge()'s own
    // with the rule simple, no spread limit and a valid reading), 0 for an invalid reading.
    Verdict verdict;
    ReadingSettings settings;
    LocalDateTime time{0, 0, 0};            // when the acquisition was made; year 0: none yet
    Record x{}, y{};                        // the trace: inches from the zero, Ohm
    // What the judgement found beyond the verdict: validity, length, worst place, band.
    Judgement judgement;

    bool passed() const { return verdict.pass != 0; }
    // NO CONTACT or SHORT: the probe did not measure a coupon, and the reading is never logged.
    bool valid() const { return judgement.validity == Validity::Valid; }
    // False for a judgement before any acquisition (of the empty trace): it has no time.
    bool acquired() const { return time.year != 0; }
};

}  // namespace kelvaro

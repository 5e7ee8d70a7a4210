// The measurements of the external calibration: with the operator's probes on the CS-1
// calibration standards substrate (each probe open, then on its load resistor), the step
// amplitudes and edge delays kept and used in place of the internal measurement.
#pragma once

namespace kelvaro {

struct CalState;
struct Instrument;

// The steps at which the operator must place a probe before the measurement goes on.
enum class ProbeStep { DiffOpen, DiffLoad, SingleOpen, SingleLoad };

// How the measurement speaks to the operator: instruct() returns once the probe is placed, true,
// or false when the operator cancels (nothing more is measured); measured() follows the
// measurements of that step.
class OperatorPrompt {
public:
    virtual bool instruct(ProbeStep step) = 0;
    virtual void measured() = 0;

protected:
    ~OperatorPrompt() = default;
};

// What one probe's measurements keep.
struct ProbeValues {
    int openIdx = 0;
    double vamplCoax = 0.0, vamplTwinax = 0.0;
    bool loadMeasured = false;   // both load steps found a positive amplitude
};

struct ExternalCalValues {
    int calDelayDiff = 0, calDelaySE = 0;
    ProbeValues diff, se;
    bool cancelled = false;      // the operator cancelled at one of the steps
    bool measured() const { return !cancelled && diff.loadMeasured && se.loadMeasured; }
};

// The edge delays on the bare instrument (first row of the model's pair of calibration rows),
// then each probe open and on its load (second row). `differentialSelected` says whether the
// differential pair was the channel in use (its ports need no settling then).
ExternalCalValues measureExternalCal(Instrument& in, OperatorPrompt& prompt, bool differentialSelected);

// Keeps the measured values for later use in place of the internal measurement.
void keepExternalCal(CalState& c, const ExternalCalValues& v);

}  // namespace kelvaro

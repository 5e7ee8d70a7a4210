// Hands free: when a probe put on a coupon has settled enough for its reading to be logged by
// itself, once per touch. Fed every judged acquisition, in order; plain state, nothing allocated.
//
// A touch starts with the first acquisition that reads a coupon (valid) after the probe was off
// one. The reading logs when two consecutive valid acquisitions of that touch agree within the
// tolerance: the first of a touch may have begun before the probe landed, and its average, partly
// in open air, then disagrees with the next. After a log nothing more logs until the probe is
// lifted: two consecutive acquisitions read NO CONTACT. One alone is a bounce (contact lost for
// less than an acquisition), which neither ends the touch nor, while settling, loses the reading:
// the settling starts again with the next valid acquisition. A probe on a short never logs and
// ends no touch.
#pragma once

#include "measure/judgement.h"

namespace kelvaro {

enum class HandsFreePhase : unsigned char {
    WaitingForContact,   // off a coupon, or not ready (a quick session with no serial)
    Settling,            // on a coupon, waiting for two acquisitions that agree
    Logged,              // logged (or tried): waiting for the probe to be lifted
};

class HandsFree {
public:
    static constexpr double kDefaultTolerance = 0.2;   // Ohm between the two averages

    explicit HandsFree(double tolerance = kDefaultTolerance) : tolerance_(tolerance) {}

    // One judged acquisition. `ready`: a log could go now (false in a quick session while the
    // serial is empty: the touch waits, and the reading logs once it is ready). True when the
    // reading should be logged now; then call logged().
    bool judged(Validity validity, double average, bool ready);

    // The log was made, or failed: either way this touch is done until the probe is lifted, so
    // a failing write is not tried again on every acquisition.
    void logged();

    // Back to waiting, as after a lift: hands free switched on or off, the settings changed.
    void reset();

    void setTolerance(double tolerance) { tolerance_ = tolerance; }
    HandsFreePhase phase() const { return phase_; }

    // The status line's text for the phase.
    static const char* phaseText(HandsFreePhase phase);

private:
    double tolerance_;
    HandsFreePhase phase_ = HandsFreePhase::WaitingForContact;
    bool havePrevious_ = false;   // a valid acquisition of this touch to compare the next with
    double previous_ = 0.0;
    int openInARow_ = 0;          // consecutive NO CONTACT acquisitions
};

}  // namespace kelvaro

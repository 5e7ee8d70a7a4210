#include "measure/hands_free.h"

#include <cmath>

namespace kelvaro {

namespace {

// Two NO CONTACT acquisitions in a row are a lift; one is a bounce.
constexpr int kOpenForALift = 2;
// What a double cannot hold of a tolerance typed to the milliohm: 100.2 - 100.0 is 0.2 within it.
constexpr double kRounding = 1e-9;

}  // namespace

bool HandsFree::judged(Validity validity, double average, bool ready)
{
    if (validity == Validity::NoContact) {
        if (++openInARow_ >= kOpenForALift) phase_ = HandsFreePhase::WaitingForContact;
        // A bounce while settling starts the settling again; the reading is not lost.
        havePrevious_ = false;
        return false;
    }
    openInARow_ = 0;
    if (validity != Validity::Valid) {   // a short: never logged, and not a lift
        havePrevious_ = false;
        return false;
    }
    if (phase_ == HandsFreePhase::Logged) return false;
    phase_ = HandsFreePhase::Settling;
    const bool agrees = havePrevious_ && std::isfinite(average) && std::fabs(average - previous_) <= tolerance_ + kRounding;
    previous_ = average;
    havePrevious_ = std::isfinite(average);
    return agrees && ready;
}

void HandsFree::logged()
{
    phase_ = HandsFreePhase::Logged;
    havePrevious_ = false;
}

void HandsFree::reset()
{
    phase_ = HandsFreePhase::WaitingForContact;
    havePrevious_ = false;
    openInARow_ = 0;
}

const char* HandsFree::phaseText(HandsFreePhase phase)
{
    switch (phase) {
    case HandsFreePhase::WaitingForContact: return "Hands free: waiting for contact";
    case HandsFreePhase::Settling: return "Hands free: settling";
    case HandsFreePhase::Logged: return "Hands free: logged: lift the probe";
    }
    return "";
}

}  // namespace kelvaro

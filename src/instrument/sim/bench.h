// The bench of the simulated instrument: what the probes touch. One fixture at a time; the
// differential probe sits on pair 2, the single-ended probe on pair 7 (on the two-channel
// model both probes use pair 2). A probe not on the fixture is in open air.
//
// The fixtures that try the judgement: both probes on a ground; a differential coupon too short
// for any rise time the models have; a differential coupon just inside the default upper limit
// of 110 Ohm; and the differential probe touching the differential coupon and lifting off it
// again, at moments the instrument's clock decides (see SimulatedInstrument::setContactPlan).
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "instrument/sim/models.h"

namespace kelvaro::sim {

enum class Fixture {
    ProbeOpen,                  // both probes in open air
    Load50SingleEnded,          // single-ended probe on a 50 Ohm load resistor
    Load100Differential,        // differential probe on a 100 Ohm differential load
    CouponSingleEnded,          // 50 Ohm single-ended coupon
    CouponDifferential,         // 100 Ohm differential coupon
    CouponDifferentialDefect,   // 100 Ohm differential coupon with a 125 Ohm stretch in its middle
    ProbeOnShort,               // both probes on a ground
    CouponDifferentialShort,    // 100 Ohm differential coupon of 3 round-trip inches
    CouponDifferentialNearLimit,  // 109.7 Ohm differential coupon: 0.3 Ohm inside 110
    ProbeTouchLift,             // the differential probe on a 100 Ohm coupon, touching and lifting
};

inline constexpr std::array<Fixture, 10> kAllFixtures{
    Fixture::ProbeOpen,          Fixture::Load50SingleEnded,  Fixture::Load100Differential,
    Fixture::CouponSingleEnded,  Fixture::CouponDifferential, Fixture::CouponDifferentialDefect,
    Fixture::ProbeOnShort,       Fixture::CouponDifferentialShort, Fixture::CouponDifferentialNearLimit,
    Fixture::ProbeTouchLift};

// Round-trip inches of the short coupon: its 50 % to 70 % stretch is 0.6 in, 7.6 mm of line,
// less than the 8.9 mm that 45 ps (the fastest model) resolves four times over at 2.3.
inline constexpr double kShortCouponX = 3.0;

// What a fixture is at a moment: the touching and lifting probe is on its coupon or in open
// air; every other fixture is itself.
Fixture fixtureInContact(Fixture f, bool touching);

const char* fixtureName(Fixture f);
std::optional<Fixture> findFixture(std::string_view name);
bool isDifferential(Fixture f);
bool isSingleEnded(Fixture f);

// What one sampler sees after the internal step: the reflection coefficient changes to rho
// at round-trip position x (inches from the calibrated origin, at the reference dielectric)
// and holds until the next step. Before the first step the line is the matched 50 Ohm cable.
struct ReflectionStep {
    double x;
    double rho;
};

struct Profile {
    static constexpr int kMaxSteps = 80;
    std::array<ReflectionStep, kMaxSteps> steps{};
    int count = 0;
};

// The profile of sampler `sampler` (0..19) on the given model and fixture.
Profile samplerProfile(const ModelSpec& model, Fixture fixture, int sampler);

// Nominal impedance of the fixture at fraction u (0..1) along its coupon: the differential
// impedance for differential fixtures, the single-ended one otherwise.
double couponImpedance(Fixture fixture, double u);

}  // namespace kelvaro::sim

#include "instrument/sim/bench.h"

#include <cmath>
#include <numbers>

namespace kelvaro::sim {

namespace {

constexpr double kOpen = 1.0;                 // reflection of an open end
constexpr double kSegmentX = 0.25;            // coupons are laid out in steps of 0.25 in
constexpr double kLaunchX = 0.25;             // probe pin at the coupon's start
constexpr double kLaunchFactor = 1.12;        // the pin's extra inductance, as impedance
constexpr double kLineSkew = 0.006;           // the two lines of a pair differ by +/- 0.6 %

double rhoOf(double z)
{
    return (z - 50.0) / (z + 50.0);
}

void add(Profile& p, double x, double rho)
{
    if (p.count < Profile::kMaxSteps) p.steps[p.count++] = {x, rho};
}

enum class Line { Open, SingleEnded, DiffA, DiffB };

// Which line the sampler sees: the fixture when its probe is on it, else the probe in open air.
Line lineOf(const ModelSpec& m, Fixture f, int sampler)
{
    const int pair = sampler / 2;
    const bool diffProbe = pair == 2;
    const bool seProbe = m.channels == 2 ? pair == 2 : pair == 7;
    if (diffProbe && isDifferential(f)) return sampler % 2 == 0 ? Line::DiffA : Line::DiffB;
    if (seProbe && isSingleEnded(f)) return Line::SingleEnded;
    return Line::Open;
}

}  // namespace

const char* fixtureName(Fixture f)
{
    switch (f) {
    case Fixture::ProbeOpen: return "probe-open";
    case Fixture::Load50SingleEnded: return "load-50-se";
    case Fixture::Load100Differential: return "load-100-diff";
    case Fixture::CouponSingleEnded: return "coupon-se";
    case Fixture::CouponDifferential: return "coupon-diff";
    case Fixture::CouponDifferentialDefect: return "coupon-diff-defect";
    case Fixture::ProbeOnShort: return "probe-short";
    case Fixture::CouponDifferentialShort: return "coupon-diff-short";
    case Fixture::CouponDifferentialNearLimit: return "coupon-diff-near-limit";
    case Fixture::ProbeTouchLift: return "probe-touch-lift";
    }
    return "?";
}

std::optional<Fixture> findFixture(std::string_view name)
{
    for (Fixture f : kAllFixtures)
        if (name == fixtureName(f)) return f;
    return std::nullopt;
}

bool isDifferential(Fixture f)
{
    return f == Fixture::Load100Differential || f == Fixture::CouponDifferential ||
           f == Fixture::CouponDifferentialDefect || f == Fixture::CouponDifferentialShort ||
           f == Fixture::CouponDifferentialNearLimit || f == Fixture::ProbeTouchLift;
}

Fixture fixtureInContact(Fixture f, bool touching)
{
    if (f != Fixture::ProbeTouchLift) return f;
    return touching ? Fixture::CouponDifferential : Fixture::ProbeOpen;
}

bool isSingleEnded(Fixture f)
{
    return f == Fixture::Load50SingleEnded || f == Fixture::CouponSingleEnded;
}

double couponImpedance(Fixture f, double u)
{
    using std::numbers::pi;
    switch (f) {
    case Fixture::CouponSingleEnded: return 50.3 + 0.5 * std::sin(2 * pi * 1.5 * u);
    case Fixture::CouponDifferentialDefect:
        if (u >= 0.55 && u < 0.65) return 125.0;
        [[fallthrough]];
    case Fixture::CouponDifferential:
    case Fixture::CouponDifferentialShort:
    case Fixture::ProbeTouchLift: return 100.4 + 0.8 * std::sin(2 * pi * 1.2 * u + 0.5);
    case Fixture::CouponDifferentialNearLimit: return 109.7;
    default: return 50.0;
    }
}

Profile samplerProfile(const ModelSpec& m, Fixture f, int sampler)
{
    Profile p;
    const double tip = m.probeTipX;
    // A ground under both probes: their samplers see a short at the tip, the others open air.
    if (f == Fixture::ProbeOnShort) {
        const bool onProbe = lineOf(m, Fixture::CouponDifferential, sampler) != Line::Open ||
                             lineOf(m, Fixture::CouponSingleEnded, sampler) != Line::Open;
        add(p, tip, onProbe ? -kOpen : kOpen);
        return p;
    }
    const Line line = lineOf(m, f, sampler);
    if (line == Line::Open) {
        add(p, tip, kOpen);
        return p;
    }

    // Differential fixtures are seen line by line: each sampler reads half the differential
    // impedance, so the sum of the two reads the whole.
    const double lineScale = line == Line::DiffA ? 0.5 * (1 + kLineSkew)
                           : line == Line::DiffB ? 0.5 * (1 - kLineSkew)
                                                 : 1.0;
    if (f == Fixture::Load50SingleEnded || f == Fixture::Load100Differential) {
        const double zLoad = f == Fixture::Load50SingleEnded ? 50.0 : 100.0 * lineScale;
        add(p, tip, rhoOf(zLoad));
        return p;
    }

    const double length = f == Fixture::CouponDifferentialShort ? kShortCouponX : m.couponLengthX;
    add(p, tip, rhoOf(couponImpedance(f, 0.0) * lineScale * kLaunchFactor));
    for (double x = kLaunchX; x < length - 1e-9; x += kSegmentX) {
        const double u = (x + 0.5 * kSegmentX) / length;
        add(p, tip + x, rhoOf(couponImpedance(f, u) * lineScale));
    }
    add(p, tip + length, kOpen);
    return p;
}

}  // namespace kelvaro::sim

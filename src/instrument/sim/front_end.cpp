/*
 * Turns a fixture's reflection profile into the noise-free counts that one sampler records.
 * Positions in inches become ticks on the pair's own axis, and the record is a sum of smoothed
 * steps: the launched one, plus one for each change of reflection coefficient. No state is kept,
 * so equal arguments give equal records; the caller adds offset and noise.
 */
#include "instrument/sim/front_end.h"

#include <cmath>
#include <numbers>

namespace kelvaro::sim {

namespace {

constexpr double kSpeedOfLight = 3e8;
constexpr double kMetresPerInch = 0.0254;
constexpr double kRiseToSigma = 2.5631;   // 10-90 % rise of a Gaussian edge in sigmas

// Smoothed unit step: 0 long before t = 0, 1 long after, 0.5 at t = 0.
double edge(double t, double sigmaTicks)
{
    return 0.5 * (1.0 + std::erf(t / (sigmaTicks * std::numbers::sqrt2)));
}

double sigmaTicks(double risePs)
{
    return risePs * 1e-12 / kRiseToSigma / kTickSeconds;
}

}  // namespace

double ticksPerInch()
{
    const double vf = 1.0 / std::sqrt(kReferenceDielectric);
    // About 105.2 ticks, or 128.4 ps. The inches already count the way there and back, so no
    // factor of two appears.
    return kMetresPerInch / (vf * kSpeedOfLight) / kTickSeconds;
}

int edgeTicks(int pair)
{
    // The offset stays within 12 ticks either way: 0 for pair 2, -12 for pairs 0 and 7.
    return kEdgeTicks + ((pair * 5) % 7 - 3) * 4;
}

double ticksAt(int pair, double x)
{
    return edgeTicks(pair) - kOriginBeforeEdgeTicks + x * ticksPerInch();
}

double samplerBaseline(int sampler)
{
    return 8000.0 + 150.0 * std::cos(2.3 * sampler);
}

double samplerAmplitude(int sampler)
{
    return 1000.0 * (1.0 + 0.04 * std::sin(1.7 * sampler + 0.3));
}

void cleanRecord(const ModelSpec& model, Fixture fixture, int stimulusPair, int sampler,
                 double startTicks, double stepTicks, Record& out)
{
    const int pair = sampler / 2;
    if (pair != stimulusPair || !hasPair(model, pair)) {
        out.fill(0.0);
        return;
    }

    const Profile profile = samplerProfile(model, fixture, sampler);
    const double amplitude = samplerAmplitude(sampler);
    const double edgeAt = edgeTicks(pair);
    const double sigmaStep = sigmaTicks(model.stepRisePs);
    const double sigmaFixture = sigmaTicks(std::hypot(model.stepRisePs, model.fixtureRisePs));

    // Each change of reflection coefficient adds its share of the step, arriving at its
    // round-trip delay and smoothed by the rise time.
    std::array<double, Profile::kMaxSteps> at{}, delta{};
    double previous = 0.0;
    for (int k = 0; k < profile.count; ++k) {
        at[k] = ticksAt(pair, profile.steps[k].x);
        // Only the change is kept, so the shares add up: long after the last step the level is 1 +
        // rho, 2 for an open end and 0 for a short.
        delta[k] = profile.steps[k].rho - previous;
        previous = profile.steps[k].rho;
    }

    for (int i = 0; i < kRecordLength; ++i) {
        const double t = startTicks + i * stepTicks;
        double level = edge(t - edgeAt, sigmaStep);
        for (int k = 0; k < profile.count; ++k) level += delta[k] * edge(t - at[k], sigmaFixture);
        out[i] = amplitude * level;
    }
}

}  // namespace kelvaro::sim

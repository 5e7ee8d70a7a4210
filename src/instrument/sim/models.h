// The six models of the simulated instrument: which pairs exist and where the probes end.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvaro::sim {

struct ModelSpec {
    const char* name;        // "Q2" .. "Q20"
    int channels;
    uint16_t pairMask;       // bit p set when pair p (stimulus p, samplers 2p and 2p+1) exists
    double probeTipX;        // round-trip inches from the calibrated origin, at the reference dielectric
    double couponLengthX;    // round-trip inches of the bench's coupons
    double stepRisePs;       // 10-90 % rise time of the internal step at the sampler
    double fixtureRisePs;    // rise time of reflections from the probe onward (cable dispersion)
};

// Q2 uses the short-cabled PR-2 probes; the larger models the pencil probes on longer cables.
std::optional<ModelSpec> findModel(std::string_view name);
const ModelSpec& defaultModel();  // Q4

inline bool hasPair(const ModelSpec& m, int pair) { return pair >= 0 && pair < 10 && (m.pairMask >> pair) & 1u; }

}  // namespace kelvaro::sim

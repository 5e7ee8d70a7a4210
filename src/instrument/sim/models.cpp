#include "instrument/sim/models.h"

#include <array>

namespace kelvaro::sim {

namespace {

constexpr uint16_t pairs(std::initializer_list<int> list)
{
    uint16_t m = 0;
    for (int p : list) m = static_cast<uint16_t>(m | (1u << p));
    return m;
}

// Pairs are added in the order the model probe looks for them (2, 7, 1, 0, 3, 4), so each
// model answers its own probe and not the next one.
constexpr std::array<ModelSpec, 6> kModels{{
    {"Q2", 2, pairs({2}), 43.0, 14.0, 28.0, 35.0},
    {"Q4", 4, pairs({2, 7}), 130.0, 14.0, 40.0, 70.0},
    {"Q8", 8, pairs({2, 7, 1, 6}), 130.0, 14.0, 40.0, 70.0},
    {"Q12", 12, pairs({2, 7, 1, 6, 0, 5}), 130.0, 14.0, 40.0, 70.0},
    {"Q16", 16, pairs({2, 7, 1, 6, 0, 5, 3, 8}), 130.0, 14.0, 40.0, 70.0},
    {"Q20", 20, pairs({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 130.0, 14.0, 40.0, 70.0},
}};

}  // namespace

std::optional<ModelSpec> findModel(std::string_view name)
{
    for (const ModelSpec& m : kModels)
        if (name == m.name) return m;
    return std::nullopt;
}

const ModelSpec& defaultModel()
{
    return kModels[1];
}

}  // namespace kelvaro::sim

// Wire codes of the instrument's ports: index = pair (stimulus) or sampler; pair p owns
// samplers 2p (even) and 2p + 1 (odd).
#pragma once

#include <array>

namespace kelvaro {

inline constexpr std::array<unsigned char, 10> kStimulusPortCode{7, 6, 5, 8, 9, 2, 1, 0, 3, 4};
inline constexpr std::array<unsigned char, 20> kSamplerPortCode{14, 15, 12, 13, 10, 11, 16, 17, 18, 19,
                                                                4,  5,  2,  3,  0,  1,  6,  7,  8,  9};

}  // namespace kelvaro

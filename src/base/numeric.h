// Double-to-int conversion as the program does it everywhere: truncation toward zero.
// Values outside int's range are held at its ends and NaN gives 0, so no input can make
// the conversion undefined.
#pragma once

#include <climits>
#include <cmath>

namespace kelvaro {

inline int truncToInt(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace kelvaro

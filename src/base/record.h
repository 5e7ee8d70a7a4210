// The record the instrument returns and the fixed sizes the program's texts and tables share.
#pragma once

#include <array>

namespace kelvaro {

constexpr int kRecordLength = 1024;       // samples per record
constexpr int kRecordBytes = 2048;        // bytes per record on the wire
constexpr int kPathLength = 260;          // path texts hold at most 259 characters
constexpr int kCouponCount = 16;          // coupons a session defines

using Record = std::array<double, kRecordLength>;

}  // namespace kelvaro

#include "instrument/ftdi_link.h"

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

// Runs where no FTDI converter is attached, as on the build machines.
TEST(FtdiLink, WithoutADeviceNothingOpens)
{
    FtdiLink link;
    EXPECT_FALSE(link.open());

    uint8_t byte = 0x55;
    size_t count = 99;
    EXPECT_FALSE(link.setBaudRate(kBaudRate));
    EXPECT_FALSE(link.setDataCharacteristics(8, 0, 0));
    EXPECT_FALSE(link.setFlowControl(0, kXonChar, kXoffChar));
    EXPECT_FALSE(link.setTimeouts(kLineTimeoutMs, kLineTimeoutMs));
    EXPECT_FALSE(link.write(&byte, 1, &count));
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_FALSE(link.read(&byte, 1, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(link.close());
}

}  // namespace
}  // namespace kelvaro

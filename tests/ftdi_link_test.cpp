#include "instrument/ftdi_link.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaro {
namespace {

// Runs where no FTDI converter is attached, as on the build machines.
TEST(FtdiLink, WithoutADeviceNothingOpens)
{
    FtdiLink link;
    EXPECT_FALSE(link.open());
    // Either no converter is found or, in a container without USB, the library cannot start.
    const std::string why = link.openError();
    EXPECT_TRUE(why == "No FTDI USB serial converter found" || why.rfind("The USB ", 0) == 0) << why;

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

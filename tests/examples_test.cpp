// The example files shipped for operators read as the program reads them: the definitions of a
// four-coupon board (single-ended and differential) and a settings file.
#include <gtest/gtest.h>

#include <string>

#include "files/session_text.h"
#include "files/settings_text.h"
#include "test_support.h"

namespace kelvaro {
namespace {

const std::string kExamples = std::string(KELVARO_SOURCE_DIR) + "/docs/examples/";

TEST(Examples, TheBoardDefinitionsLoadWithFourCouponsOfBothKinds)
{
    SessionDefinition d{};
    std::string why;
    ASSERT_TRUE(parseDefinitions(test::readFile(kExamples + "board-4-coupons.txt"), true, &d, &why)) << why;
    EXPECT_STREQ(d.sessionId, "LOT-2026-12");
    EXPECT_STREQ(d.boardId, "BOARD-001");
    const char* labels[] = {"SE50", "SE65", "DIFF90", "DIFF100"};
    const int modes[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(d.coupons[i].label, labels[i]);
        EXPECT_EQ(d.coupons[i].mode, modes[i]);
    }
    EXPECT_EQ(d.coupons[4].label[0], '\0');
}

TEST(Examples, TheSettingsFileReadsAndIsInRange)
{
    SettingsValues v{};
    const SettingsFault fault = parseSettings(test::readFile(kExamples + "diff100-tight.ini"), &v);
    ASSERT_EQ(fault.line, 0) << fault.key;
    EXPECT_EQ(validateSettings(v), 0);
}

}  // namespace
}  // namespace kelvaro

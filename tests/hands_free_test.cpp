// When a probe on a coupon logs by itself: once per touch, after two acquisitions that agree,
// never on a short, a bounce neither logging twice nor losing the reading.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/hands_free.h"

namespace kelvaro {
namespace {

// One acquisition: 'o' the probe in open air, 's' on a short, '!' a valid reading with no
// average; a number a valid reading's average; a trailing '-' on a number: not ready (a quick
// session's serial still empty).
struct Step {
    Validity validity;
    double average;
    bool ready;
};

std::vector<Step> steps(const std::vector<std::string>& script)
{
    std::vector<Step> out;
    for (const std::string& s : script) {
        if (s == "o") out.push_back({Validity::NoContact, 500.0, true});
        else if (s == "s") out.push_back({Validity::Short, 0.1, true});
        else if (s == "!") out.push_back({Validity::Valid, std::nan(""), true});
        else out.push_back({Validity::Valid, std::stod(s), s.back() != '-'});
    }
    return out;
}

// The acquisitions (by index) after which the reading logs.
std::vector<int> logsOf(const std::vector<std::string>& script)
{
    HandsFree h;
    std::vector<int> logs;
    const std::vector<Step> all = steps(script);
    for (size_t i = 0; i < all.size(); ++i)
        if (h.judged(all[i].validity, all[i].average, all[i].ready)) {
            logs.push_back(static_cast<int>(i));
            h.logged();
        }
    return logs;
}

TEST(HandsFree, LogsOncePerTouchAfterTwoAcquisitionsThatAgree)
{
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<int> logs;
    };
    const std::vector<std::string> aMinute(60, "100.0");
    std::vector<std::string> heldAMinute{"o", "o"};
    heldAMinute.insert(heldAMinute.end(), aMinute.begin(), aMinute.end());
    heldAMinute.insert(heldAMinute.end(), {"o", "o"});
    const Case cases[] = {
        {"touch, hold, lift", {"o", "o", "100.0", "100.05", "100.02", "o", "o"}, {3}},
        {"the first of a touch half in the air", {"o", "130.0", "100.0", "100.1"}, {3}},
        {"within the tolerance, just", {"o", "100.0", "100.2"}, {2}},
        {"just outside it, then settled", {"o", "100.0", "100.21", "100.3"}, {3}},
        {"a probe held for a minute", heldAMinute, {3}},
        {"a bounce after the log", {"o", "100.0", "100.0", "o", "100.0", "100.0", "100.0"}, {2}},
        {"a bounce while settling", {"o", "100.0", "o", "100.0", "100.0"}, {4}},
        {"lifted and touched again", {"o", "100.0", "100.0", "o", "o", "100.0", "100.0"}, {2, 6}},
        {"four touches", {"o", "50.0", "50.0", "o", "o", "100.0", "100.1", "o", "o", "90.0", "90.0", "o", "o",
                          "55.0", "55.0"},
         {2, 6, 10, 14}},
        {"a probe on a short", {"o", "s", "s", "s", "s", "o", "o"}, {}},
        {"a short between two readings", {"o", "100.0", "s", "100.0", "100.0"}, {4}},
        {"a short does not lift a logged touch", {"o", "100.0", "100.0", "s", "s", "100.0", "100.0"}, {2}},
        {"no serial yet: waits, and logs once ready", {"o", "100.0-", "100.0-", "100.0-", "100.0"}, {4}},
        {"a reading with no average", {"o", "!", "!", "100.0", "100.0"}, {4}},
        {"never on a coupon", {"o", "o", "o"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logsOf(c.script), c.logs);
    }
}

TEST(HandsFree, ThePhaseAndItsTextFollowTheTouch)
{
    HandsFree h(0.5);
    EXPECT_EQ(h.phase(), HandsFreePhase::WaitingForContact);
    EXPECT_STREQ(HandsFree::phaseText(h.phase()), "Hands free: waiting for contact");
    EXPECT_FALSE(h.judged(Validity::Valid, 100.0, true));
    EXPECT_EQ(h.phase(), HandsFreePhase::Settling);
    EXPECT_STREQ(HandsFree::phaseText(h.phase()), "Hands free: settling");
    ASSERT_TRUE(h.judged(Validity::Valid, 100.4, true));   // within the tolerance given
    h.logged();
    EXPECT_STREQ(HandsFree::phaseText(h.phase()), "Hands free: logged: lift the probe");
    EXPECT_FALSE(h.judged(Validity::NoContact, 500.0, true));
    EXPECT_EQ(h.phase(), HandsFreePhase::Logged);            // one open acquisition: a bounce
    EXPECT_FALSE(h.judged(Validity::NoContact, 500.0, true));
    EXPECT_EQ(h.phase(), HandsFreePhase::WaitingForContact);

    // Switched off and on (or the settings changed) mid-settle: the settling starts again.
    EXPECT_FALSE(h.judged(Validity::Valid, 100.0, true));
    h.reset();
    EXPECT_EQ(h.phase(), HandsFreePhase::WaitingForContact);
    EXPECT_FALSE(h.judged(Validity::Valid, 100.0, true));
    EXPECT_TRUE(h.judged(Validity::Valid, 100.0, true));
}

}  // namespace
}  // namespace kelvaro

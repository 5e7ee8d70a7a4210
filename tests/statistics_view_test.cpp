// Display > Statistics and the statistics window as the program drives it: the item opens the
// window and is dimmed without one; the window hears of each session start, reading and void,
// after the store has it, so what it reads then is already up to date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/statistics.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

// Records what the program asks of the window, and the readings it would show at each notice.
struct RecordingView final : StatisticsView {
    explicit RecordingView(Program& p) : p(p) {}
    void open() override { ++opened; }
    void readingsChanged() override
    {
        int n = -1;
        if (const auto filter = sessionFilter(p.results)) {
            std::string error;
            if (const auto classes = storedStatistics(p.results, *filter, {}, &error)) {
                n = 0;
                for (const ClassStats& c : *classes) n += c.summary.count;
            }
        }
        seen.push_back(n);
    }

    Program& p;
    int opened = 0;
    std::vector<int> seen;   // the readings of the session at each notice; -1: none to read
};

struct StatisticsViewTest : test::OperatedBench {
    RecordingView view{p};
    void SetUp() override
    {
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
    }
    bool dimmed() const { return p.ui.isMenuDimmed(MENUBAR_PLOT_STATISTICS); }
};

TEST_F(StatisticsViewTest, TheMenuItemOpensTheWindowAndIsDimmedWithoutOne)
{
    EXPECT_TRUE(dimmed());
    p.ui.menuSelected(MENUBAR_PLOT_STATISTICS);
    setStatisticsView(p, &view);
    EXPECT_FALSE(dimmed());
    p.ui.menuSelected(MENUBAR_PLOT_STATISTICS);
    EXPECT_EQ(view.opened, 1);
    setStatisticsView(p, nullptr);
    EXPECT_TRUE(dimmed());
    p.ui.menuSelected(MENUBAR_PLOT_STATISTICS);
    EXPECT_EQ(view.opened, 1);

    // A window set before the callbacks are registered, as kelvaro may: the item is live.
    test::ProgramBench other;
    other.start();
    RecordingView early(other.p);
    other.p.statisticsView = &early;
    registerCallbacks(other.p);
    EXPECT_FALSE(other.p.ui.isMenuDimmed(MENUBAR_PLOT_STATISTICS));
    other.p.ui.menuSelected(MENUBAR_PLOT_STATISTICS);
    EXPECT_EQ(early.opened, 1);
}

TEST_F(StatisticsViewTest, TheWindowHearsOfAStartEachLogAndAVoidAfterTheStoreHasThem)
{
    setStatisticsView(p, &view);
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(p.state.session.active, SessionKind::Quick);
    scan("SN-1");
    tick();
    scan("SN-2");
    b.desktop.reasonAnswers = {std::string("probe slipped")};
    p.ui.menuSelected(MENUBAR_SESSION_VOID);
    EXPECT_EQ(view.seen, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(view.opened, 0);
}

}  // namespace
}  // namespace kelvaro

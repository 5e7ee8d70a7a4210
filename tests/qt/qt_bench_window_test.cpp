// The simulated bench's window: a radio button per fixture, the current one checked, and the
// operator's choice handed on.
#include <QApplication>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <vector>

#include "app/qt_bench_window.h"

namespace kelvaro {
namespace {

TEST(QtBenchWindowTest, ListsEveryFixtureAndHandsOnTheOperatorsChoice)
{
    std::vector<sim::Fixture> chosen;
    QtBenchWindow bench(sim::Fixture::CouponDifferential, [&](sim::Fixture f) { chosen.push_back(f); });
    bench.show();
    QCoreApplication::processEvents();

    // A window of its own, which a popup over the main window does not block, and which
    // does not end the program when closed.
    EXPECT_TRUE(bench.isWindow());
    EXPECT_EQ(bench.parentWidget(), nullptr);
    EXPECT_EQ(bench.windowTitle(), QStringLiteral("Simulated bench"));
    EXPECT_FALSE(bench.testAttribute(Qt::WA_QuitOnClose));

    const QList<QRadioButton*> buttons = bench.findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), static_cast<qsizetype>(sim::kAllFixtures.size()));
    const QStringList labels{QStringLiteral("Probe in open"),
                             QStringLiteral("50 \u03A9 single-ended load"),
                             QStringLiteral("100 \u03A9 differential load"),
                             QStringLiteral("Single-ended coupon (50 \u03A9)"),
                             QStringLiteral("Differential coupon (100 \u03A9)"),
                             QStringLiteral("Differential coupon with a defect"),
                             QStringLiteral("Probes on a ground (short)"),
                             QStringLiteral("Differential coupon too short (3 in)"),
                             QStringLiteral("Differential coupon near 110 \u03A9 (109.7 \u03A9)"),
                             QStringLiteral("Differential probe touching and lifting")};
    ASSERT_EQ(labels.size(), buttons.size());
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const sim::Fixture f = sim::kAllFixtures[static_cast<size_t>(i)];
        EXPECT_EQ(buttons[i]->text(), labels[i]);
        EXPECT_EQ(buttons[i]->objectName(), QString::fromUtf8(sim::fixtureName(f)));
        EXPECT_EQ(buttons[i]->isChecked(), f == sim::Fixture::CouponDifferential) << sim::fixtureName(f);
    }
    EXPECT_TRUE(chosen.empty());

    auto button = [&](sim::Fixture f) {
        return bench.findChild<QRadioButton*>(QString::fromUtf8(sim::fixtureName(f)));
    };
    button(sim::Fixture::Load100Differential)->click();
    button(sim::Fixture::Load100Differential)->click();  // already there: nothing to hand on
    button(sim::Fixture::ProbeOpen)->click();
    EXPECT_EQ(chosen, (std::vector{sim::Fixture::Load100Differential, sim::Fixture::ProbeOpen}));
    EXPECT_TRUE(button(sim::Fixture::ProbeOpen)->isChecked());
    EXPECT_FALSE(button(sim::Fixture::CouponDifferential)->isChecked());
}

// A fixture chosen elsewhere (SIM:FIX) is shown checked, and is not handed back as a choice.
TEST(QtBenchWindowTest, ShowsAFixtureChosenElsewhereWithoutHandingItOn)
{
    std::vector<sim::Fixture> chosen;
    QtBenchWindow bench(sim::Fixture::CouponDifferential, [&](sim::Fixture f) { chosen.push_back(f); });
    auto button = [&](sim::Fixture f) {
        return bench.findChild<QRadioButton*>(QString::fromUtf8(sim::fixtureName(f)));
    };
    bench.showFixture(sim::Fixture::ProbeOnShort);
    bench.showFixture(sim::Fixture::ProbeOnShort);
    EXPECT_TRUE(button(sim::Fixture::ProbeOnShort)->isChecked());
    EXPECT_FALSE(button(sim::Fixture::CouponDifferential)->isChecked());
    EXPECT_TRUE(chosen.empty());
    button(sim::Fixture::CouponDifferential)->click();
    EXPECT_EQ(chosen, std::vector{sim::Fixture::CouponDifferential});
}

}  // namespace
}  // namespace kelvaro

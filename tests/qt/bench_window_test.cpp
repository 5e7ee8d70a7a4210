// The main window at the sizes benches have: the verdict's text readable from across the bench
// and no control over another, from a 1366 x 700 window up.
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qt_program_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

struct BenchWindow : testing::Test {
    test::QtProgramBench b;
    test::DialogOperator op;

    void SetUp() override
    {
        ASSERT_EQ(b.start(), 1);
        b.tick();
    }
    // The window (menu bar and panel) resized as a window manager does, and laid out for it.
    void resizeWindow(int width, int height)
    {
        b.window->resize(width, height);
        QCoreApplication::processEvents();
        b.window->syncNow();
        QCoreApplication::processEvents();
    }
    // The operator's view of the main panel: every shown widget and label of it, named.
    std::vector<std::pair<std::string, QRect>> shown() const
    {
        std::vector<std::pair<std::string, QRect>> out;
        QWidget* panel = b.window->findChild<QWidget*>(QStringLiteral("PANEL"));
        for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const std::string name = w->objectName().toStdString();
            // The bottom strip and the cursor readouts' frame are backgrounds of others.
            if (!w->isVisible() || name.empty() || name == "PANEL_PANELBOTTOM" || name == "PANEL_PANELCURSOR")
                continue;
            out.emplace_back(name, w->geometry());
        }
        return out;
    }
};

// A twelfth of the window's height at least, at a laptop's and a desktop's size, for the
// verdict and for MEASURING, which is narrowed only to fit across its box.
TEST_F(BenchWindow, TheVerdictsTextIsATwelfthOfTheWindowHigh)
{
    auto* verdict = b.widget<QPushButton>("PANEL_PASSFAIL");
    ASSERT_NE(verdict, nullptr);
    for (const QSize size : {QSize(1366, 670), QSize(1920, 1050)}) {
        SCOPED_TRACE(size.height());
        resizeWindow(size.width(), size.height());
        EXPECT_EQ(verdict->text().trimmed().toStdString(), "PASS");
        EXPECT_GE(verdict->font().pixelSize(), b.window->height() / 12);
        EXPECT_LE(QFontMetrics(verdict->font()).horizontalAdvance(verdict->text()), verdict->width());
        EXPECT_LE(QFontMetrics(verdict->font()).height(), verdict->height() + 4);
    }
    b.p.ui.setLabel(PANEL, PANEL_PASSFAIL, " MEASURING ");
    b.window->syncNow();
    EXPECT_LE(QFontMetrics(verdict->font()).horizontalAdvance(verdict->text()), verdict->width());
}

// A 1366 x 768 screen less a panel and a title bar leaves 1366 x 670 for the window: the whole
// panel shows, nothing overlaps, in a quick and in a defined session too.
TEST_F(BenchWindow, AtALaptopsSizeNothingOverlapsAndNothingIsCut)
{
    resizeWindow(1366, 670);
    QWidget* panel = b.window->findChild<QWidget*>(QStringLiteral("PANEL"));
    ASSERT_NE(panel, nullptr);
    EXPECT_LE(b.window->height(), 670);
    const auto check = [&](const char* layout) {
        SCOPED_TRACE(layout);
        const auto widgets = shown();
        ASSERT_GT(widgets.size(), 30u);
        for (size_t i = 0; i < widgets.size(); ++i) {
            EXPECT_TRUE(panel->rect().contains(widgets[i].second)) << widgets[i].first;
            for (size_t j = i + 1; j < widgets.size(); ++j)
                EXPECT_FALSE(widgets[i].second.intersects(widgets[j].second))
                    << widgets[i].first << " and " << widgets[j].first;
        }
    };
    check("idle");
    b.widget<QPushButton>("PANEL_QUICKSESSION")->click();
    b.window->syncNow();
    check("quick session");
    b.p.ui.commit(PANEL, PANEL_ENDSESSION);

    std::ofstream(b.p.workDir / "definitions/board.txt")
        << "Kelvaro session definitions\n"
           "LOT-42|BRD-7|Acme|PN-100|B|SE50,DIFF100,SE55,DIFF90|50,100,55,90|0,1,0,1|10,10,10,10|5,4.5,5,5|0,6,0,6\n";
    b.widget<QPushButton>("PANEL_ADVANCEDSESSION")->click();
    op.files = {QString::fromStdString((b.p.workDir / "definitions/board.txt").string())};
    b.widget<QPushButton>("SESSION_LOAD")->click();
    b.widget<QPushButton>("SESSION_START")->click();
    b.window->syncNow();
    ASSERT_EQ(b.p.state.session.active, SessionKind::Defined);
    check("defined session");
    // The list scrolls what it cannot show; at this size it shows two of the four rows at least.
    auto* coupons = b.widget<QListWidget>("PANEL_COUPONS");
    EXPECT_GE(coupons->height(), 2 * coupons->sizeHintForRow(0));
}

}  // namespace
}  // namespace kelvaro

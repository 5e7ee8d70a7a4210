/*
 * Shows the simulated fixtures as one exclusive group of radio buttons and hands the operator's
 * choice to the callback given at construction. The position of a fixture in sim::kAllFixtures is
 * its button's id, and this ties the constructor, the toggle handler and showFixture together.
 * Choices travel outward through the group's signal, while a fixture set elsewhere travels inward
 * through showFixture, which silences that signal. showBeside then finds a place on the screen
 * next to the main window, moving that window if need be.
 */
#include "app/qt_bench_window.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kelvaro {

QString QtBenchWindow::fixtureLabel(sim::Fixture f)
{
    // There is no default case, so a compiler that checks enum switches can report a fixture
    // without a label; such a value gets its plain name from below.
    switch (f) {
    case sim::Fixture::ProbeOpen: return QStringLiteral("Probe in open");
    case sim::Fixture::Load50SingleEnded: return QStringLiteral("50 \u03A9 single-ended load");
    case sim::Fixture::Load100Differential: return QStringLiteral("100 \u03A9 differential load");
    case sim::Fixture::CouponSingleEnded: return QStringLiteral("Single-ended coupon (50 \u03A9)");
    case sim::Fixture::CouponDifferential: return QStringLiteral("Differential coupon (100 \u03A9)");
    case sim::Fixture::CouponDifferentialDefect: return QStringLiteral("Differential coupon with a defect");
    case sim::Fixture::ProbeOnShort: return QStringLiteral("Probes on a ground (short)");
    case sim::Fixture::CouponDifferentialShort: return QStringLiteral("Differential coupon too short (3 in)");
    case sim::Fixture::CouponDifferentialNearLimit: return QStringLiteral("Differential coupon near 110 \u03A9 (109.7 \u03A9)");
    case sim::Fixture::ProbeTouchLift: return QStringLiteral("Differential probe touching and lifting");
    }
    return QString::fromUtf8(sim::fixtureName(f));
}

QtBenchWindow::QtBenchWindow(sim::Fixture current, std::function<void(sim::Fixture)> choose)
    : choose_(std::move(choose))
{
    setWindowTitle(QStringLiteral("Simulated bench"));
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* box = new QGroupBox(QStringLiteral("Fixture on the probes"), this);
    auto* buttons = new QVBoxLayout(box);
    group_ = new QButtonGroup(this);
    for (std::size_t i = 0; i < sim::kAllFixtures.size(); ++i) {
        const sim::Fixture f = sim::kAllFixtures[i];
        auto* button = new QRadioButton(fixtureLabel(f), box);
        button->setObjectName(QString::fromUtf8(sim::fixtureName(f)));
        button->setChecked(f == current);
        // The id must stay the index into kAllFixtures, as the handler below and showFixture both
        // look fixtures up by it.
        group_->addButton(button, static_cast<int>(i));
        buttons->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Connected after the initial check, so only the operator's choices call back. Arrow keys
    // move the check too, and that is a choice as well.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // One choice toggles two buttons, the old one off and the new one on; only the second may
        // call back.
        if (!checked || !choose_ || id < 0 || id >= static_cast<int>(sim::kAllFixtures.size())) return;
        choose_(sim::kAllFixtures[static_cast<std::size_t>(id)]);
    });
}

void QtBenchWindow::showFixture(sim::Fixture f)
{
    for (std::size_t i = 0; i < sim::kAllFixtures.size(); ++i) {
        if (sim::kAllFixtures[i] != f) continue;
        QAbstractButton* button = group_->button(static_cast<int>(i));
        if (!button || button->isChecked()) return;
        // Blocks the group, not the button, so idToggled stays quiet until the return while the
        // button still updates itself.
        const QSignalBlocker quiet(group_);
        button->setChecked(true);
        return;
    }
}

void QtBenchWindow::showBeside(QWidget& mainWindow)
{
    constexpr int kGap = 8;
    constexpr QPoint kOverGraph(24, 96);   // past the title, the menu bar and the snap check box
    const QRect main = mainWindow.frameGeometry();
    const int width = sizeHint().width();
    int x = main.x() + main.width() + kGap;
    int y = main.y();
    if (const QScreen* screen = mainWindow.screen()) {
        const QRect room = screen->availableGeometry();
        const int over = x + width - (room.x() + room.width());
        // The main window can move left only as far as the screen's edge. On a screen 0 to 1920
        // with the main window at 300, 1500 wide, and this one 280 wide, x is 1808 and over is
        // 168; the main window goes to 132 and this one to 1640.
        const int shift = std::min(over, main.x() - room.x());
        if (over <= 0) {
            // Room on the right as it is.
        } else if (shift >= over) {
            mainWindow.move(main.topLeft() - QPoint(shift, 0));
            x -= shift;
        } else if (main.x() - kGap - width >= room.x()) {
            x = main.x() - kGap - width;
        } else {
            x = main.x() + kOverGraph.x();
            y = main.y() + kOverGraph.y();
        }
    }
    move(x, y);
    show();
}

}  // namespace kelvaro

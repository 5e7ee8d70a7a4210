// The bench of the simulated instrument as a small window of its own: one radio button per
// fixture, so the operator can put the probes where a dialogue asks (in open air, on a load,
// on a coupon). It has no parent, so a popup that blocks the main window leaves it usable.
#pragma once

#include <QWidget>

#include <functional>

#include "instrument/sim/bench.h"

class QButtonGroup;

namespace kelvaro {

class QtBenchWindow final : public QWidget {
public:
    // `current` is checked; choosing another fixture calls `choose` with it (on the GUI thread).
    QtBenchWindow(sim::Fixture current, std::function<void(sim::Fixture)> choose);

    // Shows the window to the right of `mainWindow`, moving that one left when the screen is too
    // narrow for both; failing that, to its left; on a screen too narrow for either, over the
    // top left of its graph, where the trace runs up to the probe, never over the verdict.
    void showBeside(QWidget& mainWindow);

    // Checks f's button without calling back: the fixture was chosen elsewhere (SIM:FIX).
    void showFixture(sim::Fixture f);

    // What the operator reads beside each fixture's button.
    static QString fixtureLabel(sim::Fixture f);

private:
    std::function<void(sim::Fixture)> choose_;
    QButtonGroup* group_ = nullptr;
};

}  // namespace kelvaro

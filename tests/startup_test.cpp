// Start-up on the simulated instrument, and the one-second tick with the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/startup.h"
#include "instrument/calibration.h"
#include "instrument/protocol.h"
#include "instrument/sim/simulated_instrument.h"
#include "settings/accessors.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "ui/scripted_desktop.h"
#include "waveform/acquisition.h"

namespace kelvaro {
namespace {

struct Bench {
    explicit Bench(sim::SimOptions o = {}) : instrument(clock, o), tap(instrument) {}

    Program& start()
    {
        loadInterface(p);
        result = startInstrument(p);
        return p;
    }
    std::string log() const { return p.ui.getText(PANEL, PANEL_MESSAGE); }

    ManualClock clock;
    sim::SimulatedInstrument instrument;
    test::TapLink tap;
    ScriptedDesktop desktop;
    Program p{tap, clock, desktop};
    int result = 0;
};

TEST(StartUp, OnTheSimulatedQ4ReadsTheDifferentialCouponAndPasses)
{
    Bench b;
    Program& p = b.start();
    ASSERT_EQ(b.result, 1);
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_VERSION), "Kelvaro v2.7.1 / Q4");
    EXPECT_EQ(b.log().rfind("> Initializing...DONE!\n", 0), 0u) << b.log();
    const double z = p.ui.getDouble(PANEL, PANEL_IMPED);
    std::printf("impedance %.3f min %.3f max %.3f verdict '%s'\n", z, p.ui.getDouble(PANEL, PANEL_MIN),
                p.ui.getDouble(PANEL, PANEL_MAX), p.ui.label(PANEL, PANEL_PASSFAIL).c_str());
    std::printf("%s\n", b.log().c_str());
    EXPECT_NEAR(z, 100.0, 2.0);
    EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " PASS ");
    EXPECT_EQ(p.state.mask.passMask, 1);
}

}  // namespace
}  // namespace kelvaro

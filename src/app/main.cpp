// kelvaro: drives the RIR Ezidozev time-domain reflectometer.
#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/options.h"
#include "core/program.h"
#include "instrument/calibration.h"
#include "instrument/link_factory.h"
#include "instrument/model.h"
#include "instrument/protocol.h"
#include "instrument/usb_serial.h"
#include "ui/panel_ids.h"

int main(int argc, char** argv)
{
    using namespace kelvaro;
    std::string error;
    const auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "kelvaro: %s\n%s", error.c_str(), usageText().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("Kelvaro v%s\n", KELVARO_VERSION);
        return 0;
    }

    SystemClock clock;
    auto link = makeLink(*options, clock);
    auto program = std::make_unique<Program>(*link, clock);
    const int opened = usbftdi_open(*program);
    if (opened == -1) {
        std::fprintf(stderr, "Error #1001: Could not initialize the RIR Ezidozev.\n");
        return 1;
    }
    // Until the window comes, the instrument's part of start-up: model, timebase, defaults and
    // the first calibration of pair 2, then one recalibration of the selected channel.
    Program& p = *program;
    p.ui.loadPanel(PANEL);
    p.ui.loadPanel(SESSION);
    p.ui.loadMenuBar(PANEL);
    p.ui.setText(PANEL, PANEL_MESSAGE, "");
    initDevice(p);
    countChannels(p);
    scaleTimebase(p);
    scaleRiseTime(p);
    for (int sampler : {4, 5}) {
        selectChannel(p, 2, sampler);
        p.clock.wait(1.0);
        vertCal(p, sampler == 4 ? kCoaxSet : kTwinaxSet, sampler == 4 ? 1 : 0, -1);
    }
    calibrate(p, 1);
    setCalTime(p);
    const CalState& c = p.state.cal;
    std::printf("Kelvaro v%s: model %s (%d channels), link result %d\n", KELVARO_VERSION,
                c.model[0] ? c.model : "unknown", c.channels, opened);
    std::printf("vstartCoax %.3f  vamplCoax %.3f  vstartTwinax %.3f  vamplTwinax %.3f  calDelay %d\n",
                c.vstartCoax, c.vamplCoax, c.vstartTwinax, c.vamplTwinax, c.calDelay);
    std::fputs(p.ui.getText(PANEL, PANEL_MESSAGE).c_str(), stdout);
    usbftdi_close(p);
    return 0;
}

// kelvaro: drives the RIR Ezidozev time-domain reflectometer.
#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/options.h"
#include "core/program.h"
#include "instrument/link_factory.h"
#include "instrument/protocol.h"
#include "instrument/usb_serial.h"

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
    initDevice(*program);
    std::printf("Kelvaro v%s: instrument link open (result %d)\n", KELVARO_VERSION, opened);
    usbftdi_close(*program);
    return 0;
}

#include "program/link_factory.h"

#include "instrument/ftdi_link.h"
#include "instrument/serial_link.h"
#include "instrument/sim/simulated_instrument.h"

namespace kelvaro {

std::unique_ptr<ByteLink> makeLink(const Options& options, Clock& clock)
{
    switch (options.link) {
    case Options::Link::Device: return std::make_unique<SerialLink>(options.devicePath, clock);
    case Options::Link::Simulate: {
        sim::SimOptions so;
        so.model = sim::findModel(options.model).value_or(sim::defaultModel());
        so.pacing = true;  // as slow as the real line, so the program behaves as it will on the bench
        return std::make_unique<sim::SimulatedInstrument>(clock, so);
    }
    case Options::Link::Ftdi: break;
    }
    return std::make_unique<FtdiLink>();
}

}  // namespace kelvaro

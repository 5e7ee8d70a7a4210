// A program on a simulated instrument, for tests that need the whole chain.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>

#include "instrument/instrument.h"
#include "instrument/protocol.h"
#include "instrument/sim/simulated_instrument.h"
#include "instrument/usb_serial.h"
#include "measure/sweep.h"
#include "measure/trace.h"
#include "program/callbacks.h"
#include "program/program.h"
#include "program/startup.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "ui/scripted_desktop.h"

namespace kelvaro::test {

inline double mean(const Record& r, int from, int to)
{
    return std::accumulate(r.begin() + from, r.begin() + to, 0.0) / (to - from);
}

inline int firstAtOrAbove(const Record& r, double level, int from = 0)
{
    int i = from;
    while (i < 1023 && r[i] < level) ++i;
    return i;
}

// The instrument alone on a simulated one: no program around it.
struct SimBench {
    explicit SimBench(sim::SimOptions o = {})
        : instrument(std::make_unique<sim::SimulatedInstrument>(clock, o)),
          in(std::make_unique<Instrument>(*instrument, clock, ending))
    {
    }

    // Opens and initialises the instrument as start-up does.
    int open()
    {
        const int r = openUsbLink(*in);
        if (r != -1) initDevice(*in);
        return r;
    }

    // One sweep of sampler with the stimulus of pair, with the bench's sweep, into its trace.
    int acquire(int pair, int sampler, int averages) { return acquireData(*in, sweep, pair, sampler, averages, trace); }

    // One record of sampler with the stimulus of pair, at step and start, offset removed.
    const Record& record(int pair, int sampler, int step, int start, int absFlag = 0)
    {
        const LinkState& l = in->link;
        sendChannelSetup(*in, l.stimulusPortCode[pair], l.samplerPortCode[sampler]);
        const int offset = getOffset(*in);
        readData(*in, step, start, offset, absFlag);
        return in->raw.rawWaveform;
    }

    // A plain internal calibration of both samplers of a pair on a calibration record
    // (step 9): the edge at 500 counts, the level before it and the level a guard after it;
    // the time origin 205 samples before the edge.
    void calibratePair(int pair)
    {
        CalState& c = in->cal;
        for (int sampler : {2 * pair, 2 * pair + 1}) {
            const Record& r = record(pair, sampler, 9, 0, 1);
            const int a = firstAtOrAbove(r, 500);
            const double vstart = mean(r, 200, a - 18);
            const double vampl = mean(r, a + 187, a + 327) - vstart;
            if (sampler % 2 == 0) {
                c.vstartCoax = vstart;
                c.vamplCoax = vampl;
                c.calDelay = 9 * (a - 205);
            } else {
                c.vstartTwinax = vstart;
                c.vamplTwinax = vampl;
            }
        }
    }

    ManualClock clock;
    Ending ending;
    std::unique_ptr<sim::SimulatedInstrument> instrument;
    std::unique_ptr<Instrument> in;
    Sweep sweep;                          // the program's initial settings
    Trace trace;
};

// The options of a simulated model, by name ("Q2" .. "Q20").
inline sim::SimOptions modelOptions(const char* model)
{
    sim::SimOptions o;
    o.model = *sim::findModel(model);
    return o;
}

// A whole program on a simulated instrument behind a tap, with a scripted desktop; start()
// runs start-up as kelvaro does, up to the timer.
struct ProgramBench {
    explicit ProgramBench(sim::SimOptions o = {}) : instrument(clock, o), tap(instrument) {}

    Program& start()
    {
        loadInterface(p);
        result = startInstrument(p);
        return p;
    }
    std::string log() const { return p.ui.getText(PANEL, PANEL_MESSAGE); }

    ManualClock clock;
    sim::SimulatedInstrument instrument;
    TapLink tap;
    ScriptedDesktop desktop;
    Program p{tap, clock, desktop};
    int result = 0;
};

// A started program whose ticks the test calls as the timer would, one second apart on the
// manual clock, on the test's own thread.
struct TickingBench : testing::Test {
    ProgramBench b;
    Program& p = b.start();

    struct Seen {
        bool calibrated = false, acquired = false;
        int records = 0;
    };
    Seen tick()
    {
        b.clock.advance(1.0);
        const int calClock = p.instrument.cal.calClock;
        const int plot = p.state.plots.livePlot;
        const int records = b.instrument.recordsAnswered();
        onAsyncTimer(p);
        return {p.instrument.cal.calClock != calClock, p.state.plots.livePlot != plot,
                b.instrument.recordsAnswered() - records};
    }
    void autoAcquire(int on) { p.ui.setInt(PANEL, PANEL_ACQUIREMODE, on); }
};

// A started program with its callbacks and a manual timer, one tick acquired: the operator's
// buttons, keys and menu items work as in the window.
struct OperatedBench : TickingBench {
    void SetUp() override
    {
        ASSERT_EQ(b.result, 1);
        registerCallbacks(p);
        startAcqTimer(p, AsyncTimer::Mode::Manual);
        tick();
    }
    void TearDown() override { p.timer.stop(); }
    // The operator scans a serial into "Serial / ID": the code replaces the selected text, and its
    // Enter goes to LOG as the window sends it.
    void scan(const std::string& serial)
    {
        p.ui.setText(PANEL, PANEL_SERIAL, serial);
        p.ui.enter(PANEL, PANEL_SERIAL);
    }
};

// A simulated instrument that is unplugged right after the records start-up reads: start-up
// goes through, and the first tick's record cannot be read.
inline sim::SimOptions unpluggedAfterStartUp()
{
    ProgramBench dry;
    dry.start();
    sim::SimOptions o;
    o.fault = sim::Fault::UnpluggedAfterRecords;
    o.unplugAfter = dry.instrument.recordsAnswered();
    return o;
}

}  // namespace kelvaro::test

// The running program on a misbehaving instrument: stray bytes, records cut short, a silent or
// unplugged device. One tick at a time on the manual clock, popups answered by the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/sim/simulated_instrument.h"
#include "program/acquisition.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "program/startup.h"
#include "sim_bench.h"
#include "ui/panel_ids.h"
#include "ui/scripted_desktop.h"

namespace kelvaro {
namespace {

using Bench = test::ProgramBench;

// Records the instrument has answered after start-up and the first tick (which recalibrates),
// on a healthy instrument: the next tick's acquisition reads the offset record, the settling
// record and the data record of the even sampler as the next three.
int recordsBeforeSecondTick()
{
    Bench dry;
    dry.start();
    dry.clock.advance(1.0);
    onAsyncTimer(dry.p);
    return dry.instrument.recordsAnswered();
}

struct Reading {
    double ohm;
    std::string verdict;
};

Reading tick(Bench& b)
{
    b.clock.advance(1.0);
    onAsyncTimer(b.p);
    return {b.p.ui.getDouble(PANEL, PANEL_IMPED), b.p.ui.label(PANEL, PANEL_PASSFAIL)};
}

TEST(RunFaults, OneStrayByteCostsOneReadingAtMost)
{
    sim::SimOptions o;
    o.fault = sim::Fault::StrayByte;
    o.faultRecord = recordsBeforeSecondTick() + 3;   // lands in front of a data record
    Bench b(o);
    b.start();
    ASSERT_EQ(b.result, 1);
    tick(b);
    tick(b);   // the reading the stray byte hits
    ASSERT_GE(b.instrument.recordsAnswered(), o.faultRecord);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Reading r = tick(b);
        EXPECT_NEAR(r.ohm, 100.0, 2.0);
        EXPECT_EQ(r.verdict, " PASS ");
    }
    EXPECT_TRUE(b.desktop.asked.empty());
    EXPECT_FALSE(b.p.ui.quitRequested());
}

TEST(RunFaults, EveryShortRecordEndsTheRunAsAShortDataRecordDoes)
{
    const int before = recordsBeforeSecondTick();
    struct Case {
        const char* name;
        int record;
    };
    for (const Case& c : {Case{"offset record", before + 1}, Case{"settling record", before + 2},
                          Case{"data record", before + 3}}) {
        SCOPED_TRACE(c.name);
        sim::SimOptions o;
        o.fault = sim::Fault::ShortOneRecord;
        o.faultRecord = c.record;
        Bench b(o);
        Program& p = b.start();
        tick(b);
        ASSERT_TRUE(b.desktop.asked.empty());
        tick(b);
        ASSERT_EQ(b.desktop.asked.size(), 1u);
        EXPECT_EQ(b.desktop.asked[0].title, "Error #3012");
        EXPECT_EQ(p.ui.quitRequested(), kExitFatal);
        // The short record was the last one asked for.
        EXPECT_EQ(b.instrument.recordsAnswered(), c.record);
    }
}

TEST(RunFaults, AfterTheFirstFatalErrorNothingMoreTalksToTheInstrument)
{
    // A settings file is there, so start-up would load it and recalibrate.
    {
        Bench healthy;
        healthy.start();
        ASSERT_EQ(saveSettings(healthy.p, 1), 1);
    }
    int startupRecords = 0;
    {
        Bench dry;
        dry.start();
        startupRecords = dry.instrument.recordsAnswered();
    }
    struct Case {
        const char* name;
        sim::Fault fault;
        int unplugAfter;
    };
    for (const Case& c : {Case{"silent from the start", sim::Fault::Silent, 0},
                          Case{"unplugged after start-up", sim::Fault::UnpluggedAfterRecords, startupRecords}}) {
        SCOPED_TRACE(c.name);
        sim::SimOptions o;
        o.fault = c.fault;
        o.unplugAfter = c.unplugAfter;
        Bench b(o);
        size_t writesAtPopup = 0;
        b.desktop.onMessage = [&](const std::string&) { writesAtPopup = b.tap.writes.size(); };
        Program& p = b.start();
        for (int i = 0; i < 3; ++i) tick(b);
        ASSERT_EQ(b.desktop.asked.size(), 1u);
        EXPECT_EQ(b.desktop.asked[0].title, "Error #3012");
        EXPECT_EQ(p.ui.quitRequested(), kExitFatal);
        EXPECT_EQ(b.tap.writes.size(), writesAtPopup);
    }
}

}  // namespace
}  // namespace kelvaro

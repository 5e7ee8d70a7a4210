// Vertical calibration on records with a known edge, recalibration of a pair on the simulated
// instrument, and the recalibration clock.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "program/program.h"
#include "instrument/cal_table.h"
#include "instrument/calibration.h"
#include "instrument/protocol.h"
#include "instrument/sim/simulated_instrument.h"
#include "instrument/usb_serial.h"
#include "program/accessors.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

using test::recordBytes;
using Bytes = std::vector<uint8_t>;
using Samples = std::function<int(int)>;

constexpr uint8_t kAck = 0x06;

double meanOf(const Samples& f, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i) sum += f(i);
    return sum / (to - from);
}

// A calibration record: a slow ramp i / 4 before the edge at a, 600 counts for five samples
// (above the first threshold, below the second), then 10000 + i.
Samples edgeAt(int a)
{
    return [a](int i) { return i < a ? i / 4 : i < a + 5 ? 600 : 10000 + i; };
}

struct VertCalTest : testing::Test {
    test::RecordingLink link;
    ManualClock clock;
    Program p{link, clock};
    CalState& c = p.state.cal;

    void SetUp() override
    {
        p.state.link.ftdiopened = 1;
        loadCalRow(p.state, 0);
        // Values a failed calibration must leave alone.
        c.vstartCoax = c.vstartTwinax = 123.0;
        c.vendCoax = c.vendTwinax = 456.0;
        c.vamplCoax = c.vamplTwinax = 333.0;
        c.idx150Coax = c.idx150Twinax = 7;
        c.calDelay = 42;
    }
    // The offset record, the baseline record at step 0 (both zero) and the calibration record.
    void queueRecords(const Samples& calibration)
    {
        for (int r = 0; r < 2; ++r) {
            link.queue({kAck});
            link.queue(recordBytes([](int) { return 0; }));
        }
        link.queue({kAck});
        link.queue(recordBytes(calibration));
    }
    bool untouched() const
    {
        return c.vstartCoax == 123.0 && c.vstartTwinax == 123.0 && c.vendCoax == 456.0 && c.vendTwinax == 456.0 &&
               c.vamplCoax == 333.0 && c.vamplTwinax == 333.0 && c.idx150Coax == 7 && c.idx150Twinax == 7 &&
               c.calDelay == 42;
    }
};

TEST_F(VertCalTest, EdgeGuardAndWindowsPerCalibrationRow)
{
    // Edge at 300: n = guard length, k = baseline end, amplitude window [from, to).
    struct Case {
        int row, n, k, from, to, calDelay;
    };
    const Case cases[] = {
        {0, 187, 281, 487, 627, 9 * (300 - 205)},
        {1, 478, 252, 778, 1023, 23 * (300 - 171)},   // the window end is limited to 1023
        {2, 70, 293, 370, 415, 9 * (300 - 205)},
        {3, 170, 283, 470, 665, 23 * (300 - 171)},
    };
    const Samples f = edgeAt(300);
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.row);
        SetUp();
        loadCalRow(p.state, cs.row);
        link.writes.clear();
        queueRecords(f);
        EXPECT_EQ(vertCal(p, kCoaxSet, 1, -1), 1);
        EXPECT_DOUBLE_EQ(c.vstartCoax, meanOf(f, 200, cs.k));
        EXPECT_DOUBLE_EQ(c.vendCoax, meanOf(f, cs.from, cs.to));
        EXPECT_DOUBLE_EQ(c.vamplCoax, c.vendCoax - c.vstartCoax);
        EXPECT_EQ(c.idx150Coax, 305);
        EXPECT_EQ(c.calDelay, cs.calDelay);
        // The calibration record was read at the row's step from tick 0.
        unsigned char block[4];
        encodeWindow(0, static_cast<int>(c.calIncrement), block);
        ASSERT_GE(link.writes.size(), 3u);
        EXPECT_EQ(link.writes.back(), Bytes({'r'}));
        EXPECT_EQ(link.writes[link.writes.size() - 2], Bytes(block, block + 4));
        EXPECT_EQ(c.vstartTwinax, 123.0);
    }
}

TEST_F(VertCalTest, SetsWindowsAndFailures)
{
    struct Case {
        const char* what;
        Samples record;
        int set, delayFlag, end, row;
        int result;
    };
    const Case cases[] = {
        {"odd sampler: Twinax set, no delay", edgeAt(300), kTwinaxSet, 1, -1, 0, 1},
        {"external window", edgeAt(300), kCoaxSet, 0, 600, 0, 1},
        {"external window past the record", edgeAt(300), kCoaxSet, 1, 1000, 0, -1},
        {"edge before edgeIdx", edgeAt(100), kCoaxSet, 1, -1, 0, -2},
        {"no step", [](int) { return 0; }, kCoaxSet, 1, -1, 0, -1},
        {"step falls back", [](int i) { return i >= 300 && i < 305 ? 600 : 0; }, kCoaxSet, 1, -1, 0, -1},
        {"empty baseline window", edgeAt(220), kCoaxSet, 1, -1, 1, 1},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        SetUp();
        loadCalRow(p.state, cs.row);
        queueRecords(cs.record);
        EXPECT_EQ(vertCal(p, cs.set, cs.delayFlag, cs.end), cs.result);
    }
    // The last case: k = trunc(220 - 47.8) = 172 leaves no baseline after sample 200.
    EXPECT_EQ(c.vstartCoax, 123.0);
    EXPECT_DOUBLE_EQ(c.vamplCoax, c.vendCoax - 123.0);

    SetUp();
    queueRecords(edgeAt(300));
    vertCal(p, kTwinaxSet, 1, -1);
    EXPECT_DOUBLE_EQ(c.vendTwinax, meanOf(edgeAt(300), 487, 627));
    EXPECT_EQ(c.idx150Twinax, 305);
    EXPECT_EQ(c.calDelay, 42);
    EXPECT_EQ(c.vamplCoax, 333.0);

    SetUp();
    queueRecords(edgeAt(300));
    vertCal(p, kCoaxSet, 0, 600);
    EXPECT_DOUBLE_EQ(c.vendCoax, 10000 + 635.5);   // samples 630 .. 641
    EXPECT_EQ(c.calDelay, 42);

    for (const Samples& f : {edgeAt(100), Samples([](int) { return 0; })}) {
        SetUp();
        queueRecords(f);
        vertCal(p, kCoaxSet, 1, -1);
        EXPECT_TRUE(untouched());
    }

    // A step seen and gone again: the non-positive amplitude is stored all the same.
    SetUp();
    queueRecords([](int i) { return i >= 300 && i < 305 ? 600 : 0; });
    EXPECT_EQ(vertCal(p, kCoaxSet, 1, -1), -1);
    EXPECT_DOUBLE_EQ(c.vamplCoax, 0.0 - 0.0);
    EXPECT_EQ(c.calDelay, 855);
}

TEST_F(VertCalTest, ARecordThatCannotBeReadStoresNothing)
{
    // The calibration record stops short.
    for (int r = 0; r < 2; ++r) {
        link.queue({kAck});
        link.queue(recordBytes([](int) { return 0; }));
    }
    link.queue({kAck});
    Bytes shortRecord = recordBytes(edgeAt(300));
    shortRecord.resize(1000);
    link.queue(shortRecord);
    EXPECT_EQ(vertCal(p, kCoaxSet, 1, -1), -1);
    EXPECT_TRUE(untouched());

    // Nothing answers at all.
    SetUp();
    EXPECT_EQ(vertCal(p, kCoaxSet, 1, -1), -1);
    EXPECT_TRUE(untouched());
}

TEST(MeanArray, PartialSumsAreTruncatedTowardZero)
{
    struct Case {
        double value, mean;
    };
    const Case cases[] = {{1.5, 1.0}, {-1.5, -1.0}, {0.75, 0.0}, {2.0, 2.0}, {1024.0, 1024.0}};
    test::RecordingLink link;
    ManualClock clock;
    Program p(link, clock);
    for (const Case& c : cases) {
        p.state.wfm.rawWaveform.fill(c.value);
        EXPECT_DOUBLE_EQ(meanArray(p), c.mean) << c.value;
    }
    p.state.wfm.rawWaveform.fill(0.0);
    p.state.wfm.rawWaveform[0] = 3.0;
    EXPECT_DOUBLE_EQ(meanArray(p), 3.0 / 1024.0);
}

TEST(CalTime, SecondsSinceTheLastRecalibrationAcrossTheCounterWrap)
{
    test::RecordingLink link;
    ManualClock clock;
    Program p(link, clock);
    clock.advance(100.0);
    EXPECT_EQ(setCalTime(p), 1);
    EXPECT_EQ(p.state.timer.calClock, 100000);
    clock.advance(31.5);
    EXPECT_DOUBLE_EQ(checkCalTime(p), 31.5);

    // One second before the 32-bit millisecond counter wraps, then 30.001 s on.
    clock.advanceMicros((int64_t{1} << 32) * 1000 - clock.nowMicros() - 1'000'000);
    setCalTime(p);
    clock.advance(30.001);
    EXPECT_DOUBLE_EQ(checkCalTime(p), 30.001);
}

// A program on a simulated instrument of a given model, with every write recorded.
struct SimProgram {
    explicit SimProgram(const char* model, sim::Fault fault = sim::Fault::None)
    {
        sim::SimOptions o;
        o.model = *sim::findModel(model);
        o.fault = fault;
        instrument = std::make_unique<sim::SimulatedInstrument>(clock, o);
        tap = std::make_unique<test::TapLink>(*instrument);
        program = std::make_unique<Program>(*tap, clock);
        test::loadPanels(*program);
        program->ui.setText(PANEL, PANEL_MESSAGE, "");
        usbftdi_open(*program);
        initDevice(*program);
    }
    void selectChannel(int code)
    {
        for (int i : {MENUBAR_CHANNEL_DIFF, MENUBAR_CHANNEL_CH1, MENUBAR_CHANNEL_CH2}) program->ui.setMenuChecked(i, false);
        if (code >= 0) setChan(*program, code);
    }
    std::string log() const { return program->ui.getText(PANEL, PANEL_MESSAGE); }

    ManualClock clock;
    std::unique_ptr<sim::SimulatedInstrument> instrument;
    std::unique_ptr<test::TapLink> tap;
    std::unique_ptr<Program> program;
};

std::pair<uint8_t, uint8_t> ports(int pair, int sampler)
{
    return {kStimulusPortCode[pair], kSamplerPortCode[sampler]};
}

TEST(Calibrate, MeasuresTheSelectedSamplerFirstThenItsPartnerAndReselects)
{
    struct Case {
        const char* model;
        int channels;
        int chan;
        std::vector<std::pair<uint8_t, uint8_t>> selections;
    };
    const Case cases[] = {
        {"Q8", 8, kChanCh2, {ports(7, 15), ports(7, 14), ports(7, 15)}},
        {"Q8", 8, kChanCh1, {ports(7, 14), ports(7, 15), ports(7, 14)}},
        {"Q4", 4, kChanDiff, {ports(2, 4), ports(2, 5), ports(2, 4)}},
        {"Q2", 2, kChanCh2, {ports(2, 5), ports(2, 4), ports(2, 5)}},
        {"Q2", 2, kChanCh1, {ports(2, 4), ports(2, 5), ports(2, 4)}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.model) + " " + std::to_string(cs.chan));
        SimProgram sp(cs.model);
        Program& p = *sp.program;
        CalState& c = p.state.cal;
        c.channels = cs.channels;
        sp.selectChannel(cs.chan);
        c.vamplCoax = c.vamplTwinax = 0.0;
        sp.tap->writes.clear();
        const int64_t before = sp.clock.nowMicros();

        EXPECT_EQ(calibrate(p, 1), 1);
        EXPECT_EQ(sp.tap->portSelections(), cs.selections);
        EXPECT_EQ(sp.log(), "> Recalibration... DONE!\n");
        EXPECT_GT(c.vamplCoax, 0.0);
        EXPECT_GT(c.vamplTwinax, 0.0);
        EXPECT_EQ(getLED(p), 0);
        EXPECT_GE(sp.clock.nowMicros() - before, 1'000'000);
        EXPECT_EQ(p.state.link.samplerPort, cs.selections.back().second);

        // The delay found puts the edge of a calibration record read from it at edgeIdx.
        // The even sampler of the pair sets the delay.
        const auto& even = cs.chan % 2 == 0 ? cs.selections[0] : cs.selections[1];
        sendChannelSetup(p, even.first, even.second);
        const int offset = getOffset(p);
        readData(p, 9, c.calDelay, offset, 1);
        int a = 0;
        while (a < 1023 && p.state.wfm.rawWaveform[a] < 500) ++a;
        EXPECT_NEAR(a, c.edgeIdx, 1);
    }
}

TEST(Calibrate, ExternalCalibrationRestoresKeptValuesWithoutMeasuring)
{
    for (int chan : {kChanDiff, kChanCh1}) {
        SimProgram sp("Q4");
        Program& p = *sp.program;
        CalState& c = p.state.cal;
        sp.selectChannel(chan);
        p.ui.setMenuChecked(MENUBAR_CAL_INTCAL, false);
        p.ui.setMenuChecked(MENUBAR_CAL_EXTCAL, true);
        c.extVamplCoaxDiff = 1.1, c.extVamplTwinaxDiff = 1.2, c.extCalDelayDiff = 13;
        c.extVamplCoaxSE = 2.1, c.extVamplTwinaxSE = 2.2, c.extCalDelaySE = 23;
        c.vstartCoax = c.vstartTwinax = 77.0;
        sp.tap->writes.clear();

        EXPECT_EQ(calibrate(p, 1), 1);
        const int pair = chan == kChanDiff ? 2 : 7;
        const auto sel = ports(pair, chan);
        EXPECT_EQ(sp.tap->writes, (std::vector<Bytes>{{'p'}, {sel.first, sel.second}}));
        EXPECT_EQ(sp.log(), "");
        EXPECT_EQ(getLED(p), 0);
        const bool diff = chan == kChanDiff;
        EXPECT_EQ(c.vamplCoax, diff ? 1.1 : 2.1);
        EXPECT_EQ(c.vamplTwinax, diff ? 1.2 : 2.2);
        EXPECT_EQ(c.calDelay, diff ? 13 : 23);
        EXPECT_EQ(c.vstartCoax, 77.0);
    }
}

TEST(Calibrate, ReportsFailureWhenNothingAnswersOrNoChannelIsSelected)
{
    SimProgram silent("Q4", sim::Fault::Silent);
    silent.selectChannel(kChanDiff);
    EXPECT_EQ(calibrate(*silent.program, 1), 1);
    EXPECT_EQ(silent.log(), "> Recalibration... FAILED!\n");
    EXPECT_EQ(getLED(*silent.program), 0);
    calibrate(*silent.program, 0);
    EXPECT_EQ(silent.log(), "> Recalibration... FAILED!\n");

    SimProgram none("Q4");
    none.selectChannel(-1);
    none.tap->writes.clear();
    EXPECT_EQ(calibrate(*none.program, 1), 1);
    EXPECT_TRUE(none.tap->writes.empty());
    EXPECT_EQ(none.log(), "> Recalibration... FAILED!\n");
}

}  // namespace
}  // namespace kelvaro

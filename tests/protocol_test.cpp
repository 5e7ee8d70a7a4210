// The wire protocol, raw records and one sampler's sweep, checked byte for byte through a recording link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "instrument/cal_table.h"
#include "instrument/instrument.h"
#include "instrument/protocol.h"
#include "instrument/usb_serial.h"
#include "measure/sweep.h"
#include "measure/trace.h"
#include "test_support.h"

namespace kelvaro {
namespace {

using test::RecordingLink;
using test::recordBytes;
using Bytes = std::vector<uint8_t>;

// The reply queued for each "p" and each "a". A record follows "r" directly, with no
// acknowledgement of its own.
constexpr uint8_t kAck = 0x06;

// Each test gets an opened instrument on a recording link: replies are queued in link first, the
// call under test runs, then link.writes is compared. The link, clock and ending are declared
// before p because p is built from them, and so they also outlive it.
struct ProtocolTest : testing::Test {
    RecordingLink link;
    ManualClock clock;
    Ending ending;
    std::unique_ptr<Instrument> p = std::make_unique<Instrument>(link, clock, ending);
    Sweep sweep;                          // the program's initial settings: 2.3, 110..150 in, Ohm
    Trace trace;

    void SetUp() override
    {
        // Set by hand instead of through openUsbLink, so link.writes starts empty and holds only
        // what the test itself causes.
        p->link.ftdiopened = 1;
        loadCalRow(p->cal, 0);
    }
    // Answers for one acquireData series: "p", the offset record, then for each further
    // record (pre-positioning records included) its "a" acknowledgement and the record.
    void queueSeries(int records, const std::function<int(int)>& sample, int offsetLevel = 0)
    {
        // The link hands replies out in order, so they must be queued in the order the code asks
        // for them: this one answers "p", the next one the offset record's "a".
        link.queue({kAck});
        link.queue({kAck});
        // With the default level of 0 the measured offset is 0, and the samples queued after it
        // reach the conversion unchanged.
        link.queue(recordBytes([&](int) { return offsetLevel; }));
        for (int r = 0; r < records; ++r) {
            link.queue({kAck});
            link.queue(recordBytes(sample));
        }
    }
    // Each record costs one "r", whatever it is for, so the count includes the offset record and
    // the pre-positioning records.
    int recordsRequested() const
    {
        return static_cast<int>(std::count(link.writes.begin(), link.writes.end(), Bytes{'r'}));
    }
    // The 4-byte blocks that followed each "a".
    std::vector<Bytes> windowBlocks() const
    {
        std::vector<Bytes> blocks;
        // The bound stops one short of the end because a match reads the entry after it. A 4-byte
        // block cannot equal the one-byte "a", so blocks are not mistaken for commands.
        for (size_t i = 0; i + 1 < link.writes.size(); ++i)
            if (link.writes[i] == Bytes{'a'}) blocks.push_back(link.writes[i + 1]);
        return blocks;
    }
};

TEST_F(ProtocolTest, WorkedExampleOnTheWire)
{
    // dielK 2.3 and the window 110..150 in: start 11570, step 4, end 15666.
    const std::vector<int> samples{500, 1000, 1500, 2000, 2500};
    // Both records get the same samples, the pre-positioning one and the one that counts.
    queueSeries(2, [&](int i) { return i < 5 ? samples[i] : 1000; });
    // Start 0 and amplitude 1000 keep the conversion easy to follow by hand: a raw value v has the
    // reflection v / 1000 - 1.
    p->cal.vstartCoax = 0;
    p->cal.vamplCoax = 1000;

    ASSERT_EQ(acquireData(*p, sweep, 2, 4, 1, trace), 1);

    // Each block holds the window's start and end, both halved and high byte first: 11570 / 2 =
    // 5785 = 0x1699 and 15666 / 2 = 7833 = 0x1E99. The pre-positioning block repeats the start as
    // its end.
    const std::vector<Bytes> expected{
        {'p'}, {5, 10},                                  // pair 2, sampler 4
        {'a'}, {0x00, 0x00, 0x00, 0x00}, {'r'},          // offset record: step 0 at 0
        {'a'}, {0x16, 0x99, 0x16, 0x99}, {'r'},          // pre-positioning at the window start
        {'a'}, {0x16, 0x99, 0x1E, 0x99}, {'r'},          // the record
    };
    EXPECT_EQ(link.writes, expected);
    EXPECT_EQ(trace.increment, 4);
    EXPECT_TRUE(link.rx.empty());

    // The axis starts at xStart and its steps end where the window really ends: 148.94 in.
    const auto& x = trace.wfmDataX;
    EXPECT_NEAR(x[0], 110.0, 1e-9);
    // One tick is about 0.009507 in here, so 1024 steps of 4 ticks cover 38.94 in. The
    // whole-number step makes the window end short of the 150 in asked for.
    EXPECT_NEAR(x[0] + (x[1] - x[0]) * 1024, 148.94, 0.005);

    // Ohm = 50 * (1 + rho) / (1 - rho). Raw 500 gives rho -0.5 and 50 * 0.5 / 1.5 = 16.667; raw
    // 1500 gives 0.5 and 150. Raw 2000 and 2500 give rho 1 and 1.5, where the formula has no
    // usable value, and both read as the 500 Ohm ceiling.
    const std::vector<double> ohm{16.667, 50.0, 150.0, 500.0, 500.0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(trace.wfmDataAvg[i], ohm[i], 0.001) << "sample " << i;
}

TEST_F(ProtocolTest, ReflectionCoefficientsAreNotClamped)
{
    // Raw values 0 to 2500 give reflections from -1 to 1.5. The limits that belong to the Ohm
    // conversion must not touch this unit, so the last value stays above 1.
    queueSeries(2, [](int i) { return 500 * (i % 6); });
    sweep.yUnits = 3;
    ASSERT_EQ(acquireData(*p, sweep, 2, 4, 1, trace), 1);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(trace.wfmDataAvg[i], 0.5 * i - 1.0);
}

TEST_F(ProtocolTest, CalibrationRecordWindow)
{
    link.queue({kAck});
    link.queue(recordBytes([](int) { return 0; }));
    ASSERT_EQ(readRaw(*p, 1024, static_cast<int>(p->cal.calIncrement), 0), 1);
    EXPECT_EQ(p->cal.calIncrement, 9);
    // The end is 9 * 1024 = 9216, sent halved as 4608 = 0x1200.
    EXPECT_EQ(windowBlocks(), (std::vector<Bytes>{{0x00, 0x00, 0x12, 0x00}}));
}

TEST_F(ProtocolTest, RecordDecodingAndOffset)
{
    link.queue({kAck});
    // 0xFFFF would come out as -1 if samples were decoded as signed, and 0x1234 would come out as
    // 0x3412 if the two bytes were swapped.
    link.queue(recordBytes([](int i) { return i == 0 ? 0xFFFF : 0x1234; }));
    ASSERT_EQ(readRaw(*p, 1024, 1, 0), 1);
    EXPECT_EQ(p->raw.rawWaveform[0], 65535.0);
    EXPECT_EQ(p->raw.rawWaveform[1], 4660.0);

    // floor(sum / 1024): 1023 samples of 3 and one of 1030 sum to 4099, which gives 4.
    link.queue({kAck});
    link.queue(recordBytes([](int i) { return i == 0 ? 1030 : 3; }));
    EXPECT_EQ(getOffset(*p), 4);

    link.queue({kAck});
    link.queue(recordBytes([](int i) { return i % 2 ? 90 : 110; }));
    // With an offset of 100, samples of 110 and 90 both give 10: the offset is subtracted and the
    // sign of the difference is dropped.
    ASSERT_EQ(readData(*p, 1, 0, 100, 1), 1);
    EXPECT_EQ(p->raw.rawWaveform[0], 10.0);
    EXPECT_EQ(p->raw.rawWaveform[1], 10.0);
}

struct WindowCase {
    const char* name;
    double xStart, xEnd;
    // In ticks, added to the window's start before it wraps: 11570 + 2556 = 14126, sent halved as
    // 0x1B97. The distance axis does not move with it and still starts at xStart.
    int calDelay;
    int increment;
    Bytes block;   // the "a" block of the record that counts
};

TEST_F(ProtocolTest, WindowArithmetic)
{
    // The step is the window's width in ticks divided by 1024, truncated, then held within 1..59:
    // 40 in is 4207 ticks and gives 4, half an inch gives 0 and is read with 1, 690 in gives 70
    // and is read with 59.
    const std::vector<WindowCase> cases{
        {"worked example", 110, 150, 0, 4, {0x16, 0x99, 0x1E, 0x99}},
        {"step 0 is read with step 1", 110, 110.5, 0, 1, {0x16, 0x99, 0x18, 0x99}},
        // 11570 + 59 * 1024 = 71986 also wraps: 6450.
        {"step above 59 is read with 59", 110, 800, 0, 59, {0x16, 0x99, 0x0C, 0x99}},
        // 11570 + 60000 = 71570 wraps to 6034; its end 75666 wraps to 10130.
        {"positions wrap at 65536", 110, 150, 60000, 4, {0x0B, 0xC9, 0x13, 0xC9}},
        {"calDelay shifts the window", 110, 150, 2556, 4, {0x1B, 0x97, 0x23, 0x97}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // windowBlocks() goes through everything written so far; without this, index 2 would still
        // be the first case's record.
        link.writes.clear();
        sweep.xStart = c.xStart;
        sweep.xEnd = c.xEnd;
        p->cal.calDelay = c.calDelay;
        queueSeries(2, [](int) { return 1000; });
        ASSERT_EQ(acquireData(*p, sweep, 2, 4, 1, trace), 1);
        EXPECT_EQ(trace.increment, c.increment);
        ASSERT_EQ(windowBlocks().size(), 3u);
        EXPECT_EQ(windowBlocks()[2], c.block);
        // The axis ends where the step really puts the window's end.
        const double tick = tickSeconds(p->cal);
        // 2.3 is the dielK of the initial settings, repeated here so that the expected axis is
        // worked out independently of the trace.
        const double inchesPerTick = tick * (3e8 / std::sqrt(2.3)) / 0.0254;
        EXPECT_NEAR(trace.wfmDataX[1023], c.xStart + 1023 * c.increment * inchesPerTick, 1e-6);
    }
}

TEST_F(ProtocolTest, RecordsPerSeries)
{
    struct Case {
        double xStart;
        int averages;
        int records;   // offset record + pre-positioning records + data records
    };
    // A window starting above 0 gets a pre-positioning record before data records 0, 8, 16 and so
    // on, hence two for 9 averages and one for 8. At 0 or below there is none. With 0 averages
    // only the offset record is read, and the call still returns 1.
    for (const Case c : {Case{110, 9, 1 + 2 + 9}, Case{110, 8, 1 + 1 + 8}, Case{0, 9, 1 + 9},
                         Case{-3, 1, 1 + 1}, Case{110, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "xStart " << c.xStart << " averages " << c.averages);
        link.writes.clear();
        link.rx.clear();
        sweep.xStart = c.xStart;
        // A marker no conversion here produces, since raw 1000 reads as 50 Ohm; it shows whether
        // the average was written at all.
        trace.wfmDataAvg.fill(7.0);
        queueSeries(c.records - 1, [](int) { return 1000; });
        ASSERT_EQ(acquireData(*p, sweep, 2, 4, c.averages, trace), 1);
        EXPECT_EQ(recordsRequested(), c.records);
        // Together with the count above, this shows that the series consumed exactly the replies
        // queued for it.
        EXPECT_TRUE(link.rx.empty());
        if (c.averages == 0) EXPECT_EQ(trace.wfmDataAvg[0], 7.0);  // kept from before
        else EXPECT_NEAR(trace.wfmDataAvg[0], 50.0, 1e-9);
    }
}

TEST_F(ProtocolTest, AveragingIsARunningMean)
{
    int recordNo = 0;
    link.queue({kAck});
    link.queue({kAck});
    link.queue(recordBytes([](int) { return 0; }));
    for (int r = 0; r < 3; ++r) {
        if (r % 8 == 0) {  // pre-positioning record
            link.queue({kAck});
            // Level 0 would be a reflection of -1, so a pre-positioning record that slipped into
            // the mean would pull it well away from 0.1.
            link.queue(recordBytes([](int) { return 0; }));
        }
        link.queue({kAck});
        link.queue(recordBytes([&](int) { return 1000 + 100 * recordNo; }));
        ++recordNo;
    }
    sweep.yUnits = 3;
    ASSERT_EQ(acquireData(*p, sweep, 2, 4, 3, trace), 1);
    // Reflections of 0.0, 0.1 and 0.2 average to 0.1.
    EXPECT_NEAR(trace.wfmDataAvg[100], 0.1, 1e-12);
}

TEST_F(ProtocolTest, OddSamplerUsesTheTwinaxSet)
{
    p->cal.vstartCoax = 0;
    p->cal.vamplCoax = 1000;
    p->cal.vstartTwinax = 100;
    p->cal.vamplTwinax = 500;
    sweep.yUnits = 3;
    queueSeries(2, [](int) { return 600; });
    ASSERT_EQ(acquireData(*p, sweep, 2, 5, 1, trace), 1);
    EXPECT_EQ(link.writes[1], (Bytes{5, 11}));
    EXPECT_DOUBLE_EQ(trace.wfmDataAvg[0], 0.0);   // (600 - 100) / 500 - 1

    // The same raw 600 through the even sampler: the coax values must be chosen afresh for each
    // call, not kept from the odd one.
    link.writes.clear();
    queueSeries(2, [](int) { return 600; });
    ASSERT_EQ(acquireData(*p, sweep, 2, 4, 1, trace), 1);
    EXPECT_DOUBLE_EQ(trace.wfmDataAvg[0], -0.4);  // (600 - 0) / 1000 - 1
}

TEST_F(ProtocolTest, AmplitudeAtOrBelowZeroReadsAsAShort)
{
    for (double vampl : {0.0, -250.0}) {
        SCOPED_TRACE(vampl);
        p->cal.vamplCoax = vampl;
        // With an amplitude of 0, the zero sample would be 0 / 0 and the other 1500 / 0. Both must
        // end at the lower limit for the reflection, -0.999.
        queueSeries(2, [](int i) { return i == 0 ? 0 : 1500; });
        ASSERT_EQ(acquireData(*p, sweep, 2, 4, 1, trace), 1);
        // 50 * 0.001 / 1.999 Ohm, never NaN.
        EXPECT_NEAR(trace.wfmDataAvg[0], 0.025, 0.0001);
        EXPECT_NEAR(trace.wfmDataAvg[1], 0.025, 0.0001);
    }
}

TEST_F(ProtocolTest, LinkNotOpenSendsNothing)
{
    p->link.ftdiopened = 0;
    EXPECT_EQ(readRaw(*p, 1024, 4, 0), -1);
    EXPECT_TRUE(link.writes.empty());
    EXPECT_EQ(acquireData(*p, sweep, 2, 4, 4, trace), -1);
    // Counts only record requests, so writes is cleared again before the next part, which expects
    // no bytes at all.
    EXPECT_EQ(recordsRequested(), 0);

    p->link.ftdiopened = 1;
    link.writes.clear();
    // One number is out of range in each case: -1 or 10 for the pair, -1 or 20 for the sampler.
    // The refusal has to come before the port selection is sent.
    for (auto [pair, sampler] : {std::pair{-1, 4}, {10, 4}, {7, -1}, {7, 20}})
        EXPECT_EQ(acquireData(*p, sweep, pair, sampler, 1, trace), -1) << pair << "/" << sampler;
    EXPECT_TRUE(link.writes.empty());
}

TEST_F(ProtocolTest, ShortRecordIsReportedAndNotRetried)
{
    // A marker value: a short record must be dropped whole, without its first samples reaching
    // rawWaveform.
    p->raw.rawWaveform.fill(42.0);
    link.queue({kAck});
    Bytes partial = recordBytes([](int) { return 1000; });
    // A full record is 1024 samples of two bytes, 2048 in all.
    partial.resize(1500);
    link.queue(partial);

    EXPECT_EQ(readRaw(*p, 1024, 4, 0), -2);
    EXPECT_EQ(p->raw.rawWaveform[0], 42.0);     // unchanged
    EXPECT_EQ(recordsRequested(), 1);
    EXPECT_EQ(link.timeouts, 1);               // only the record read ran out; no acknowledgement read

    // In a series the first short record ends it at once: offset, pre-positioning and the
    // short record, and no more of the 16.
    link.writes.clear();
    link.rx.clear();
    queueSeries(1, [](int) { return 1000; });
    link.queue({kAck});
    link.queue(partial);
    EXPECT_EQ(acquireData(*p, sweep, 2, 4, 16, trace), -2);
    EXPECT_EQ(recordsRequested(), 3);
}

TEST_F(ProtocolTest, InitDeviceLoadsRowZeroAndSelectsTheDefaultPorts)
{
    // Wipes the row SetUp loaded, so the values checked below can only come from initDevice.
    p->cal = CalState{};
    link.queue({kAck});
    EXPECT_EQ(initDevice(*p), 1);
    EXPECT_EQ(link.writes, (std::vector<Bytes>{{'p'}, {5, 10}}));
    EXPECT_EQ(p->cal.timebase, 7.5e-08);
    EXPECT_EQ(p->cal.calIncrement, 9);
    EXPECT_EQ(p->cal.edgeIdx, 205);
    EXPECT_DOUBLE_EQ(tickSeconds(p->cal), 1.220703125e-12);
}

TEST(CalibrationTable, RowsGiveTheirSteps)
{
    RecordingLink link;
    ManualClock clock;
    Ending ending;
    auto p = std::make_unique<Instrument>(link, clock, ending);
    // (30 ns / 1024) / tick is 24 on paper; in doubles it lands just below and truncates to 23.
    const std::vector<double> steps{9, 23, 9, 23};
    const std::vector<int> edges{205, 171, 205, 171};
    // One instrument takes all the rows in turn, so each load has to replace what the row before
    // it left.
    for (int row = 0; row < 4; ++row) {
        loadCalRow(p->cal, row);
        EXPECT_EQ(p->cal.calIncrement, steps[row]) << "row " << row;
        EXPECT_EQ(p->cal.edgeIdx, edges[row]) << "row " << row;
    }
}

struct OpenCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; they work only on the
    // link they are given.
    void (*setup)(RecordingLink&);
    int result;
    // The flag expected afterwards. It is 0 only when the device did not open; a later failure
    // leaves it at 1, since the link is still open and has to be closed.
    int opened;
};

TEST(UsbSerialOpen, EachFailedStepGivesItsResult)
{
    const std::vector<OpenCase> cases{
        {"answering", [](RecordingLink& l) { l.queue(Bytes(16, 'x')); l.queue({'.'}); }, 1, 1},
        {"no device", [](RecordingLink& l) { l.openOk = false; }, -1, 0},
        {"baud rate", [](RecordingLink& l) { l.baudOk = false; }, -2, 1},
        {"data characteristics", [](RecordingLink& l) { l.dataOk = false; }, -3, 1},
        {"flow control", [](RecordingLink& l) { l.flowOk = false; }, -4, 1},
        {"timeouts", [](RecordingLink& l) { l.timeoutsOk = false; }, -5, 1},
        {"wrong answer", [](RecordingLink& l) { l.queue(Bytes(16, 'x')); l.queue({'?'}); }, -6, 1},
        {"silent", [](RecordingLink&) {}, -6, 1},
        // A short identification text leaves the "." to the first read; the check then times out.
        {"short text", [](RecordingLink& l) { l.queue({'Q', '4', '.'}); }, -6, 1},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        ManualClock clock;
        Ending ending;
        auto p = std::make_unique<Instrument>(link, clock, ending);
        // Must come before openUsbLink, which reads its answers and meets the failing step during
        // the call.
        c.setup(link);
        EXPECT_EQ(openUsbLink(*p), c.result);
        EXPECT_EQ(p->link.ftdiopened, c.opened);
        // Only these two results lie beyond all the settings, so here every setting and both "i"
        // requests can be checked: the first is answered by up to 16 bytes of text, the second by
        // ".". An earlier failure returns before a byte is sent.
        if (c.result == 1 || c.result == -6) {
            EXPECT_EQ(link.writes, (std::vector<Bytes>{{'i'}, {'i'}}));
            EXPECT_EQ(link.baud, 435000);
            EXPECT_EQ(link.dataBits, 8);
            EXPECT_EQ(link.stopBits, 0);
            EXPECT_EQ(link.parity, 0);
            EXPECT_EQ(link.flowMode, 0);
            EXPECT_EQ(link.xon, 0x6F);
            EXPECT_EQ(link.xoff, 0x70);
            EXPECT_EQ(link.readTimeoutMs, 200);
            EXPECT_EQ(link.writeTimeoutMs, 200);
        } else {
            EXPECT_TRUE(link.writes.empty());
        }
    }
}

TEST(UsbSerialOpen, CloseAndBytePrimitives)
{
    RecordingLink link;
    ManualClock clock;
    Ending ending;
    auto p = std::make_unique<Instrument>(link, clock, ending);
    p->link.ftdiopened = 1;

    link.closeOk = false;
    EXPECT_EQ(closeUsbLink(*p), -1);
    // A failed close keeps the flag, so the link still counts as open and the close can be
    // repeated.
    EXPECT_EQ(p->link.ftdiopened, 1);
    link.closeOk = true;
    EXPECT_EQ(closeUsbLink(*p), 1);
    EXPECT_EQ(p->link.ftdiopened, 0);

    // The flag is 0 by now, yet the bytes below still pass: the byte primitives do not look at it,
    // so checking it is up to their callers.
    link.queue({0xFF, '.'});
    EXPECT_EQ(readLinkByte(*p), -1);   // a signed char widened to int
    EXPECT_EQ(readLinkByte(*p), '.');
    EXPECT_EQ(readLinkByte(*p), 0);    // timed out: not "."
    // Success is 0 here, unlike the 1 that opening and closing return.
    EXPECT_EQ(writeLinkByte(*p, 'r'), 0);
    EXPECT_EQ(link.writes.back(), Bytes{'r'});
}

}  // namespace
}  // namespace kelvaro

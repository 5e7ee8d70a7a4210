// Vertical calibration on records with a known edge, and the recalibration clock.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "instrument/cal_table.h"
#include "instrument/calibration.h"
#include "instrument/instrument.h"
#include "instrument/protocol.h"
#include "instrument/usb_serial.h"
#include "test_support.h"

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
    Ending ending;
    Instrument in{link, clock, ending};
    CalState& c = in.cal;

    void SetUp() override
    {
        in.link.ftdiopened = 1;
        loadCalRow(in.cal, 0);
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
        loadCalRow(in.cal, cs.row);
        link.writes.clear();
        queueRecords(f);
        EXPECT_EQ(calibrateSampler(in, kCoaxSet, 1, -1), 1);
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
        loadCalRow(in.cal, cs.row);
        queueRecords(cs.record);
        EXPECT_EQ(calibrateSampler(in, cs.set, cs.delayFlag, cs.end), cs.result);
    }
    // The last case: k = trunc(220 - 47.8) = 172 leaves no baseline after sample 200.
    EXPECT_EQ(c.vstartCoax, 123.0);
    EXPECT_DOUBLE_EQ(c.vamplCoax, c.vendCoax - 123.0);

    SetUp();
    queueRecords(edgeAt(300));
    calibrateSampler(in, kTwinaxSet, 1, -1);
    EXPECT_DOUBLE_EQ(c.vendTwinax, meanOf(edgeAt(300), 487, 627));
    EXPECT_EQ(c.idx150Twinax, 305);
    EXPECT_EQ(c.calDelay, 42);
    EXPECT_EQ(c.vamplCoax, 333.0);

    SetUp();
    queueRecords(edgeAt(300));
    calibrateSampler(in, kCoaxSet, 0, 600);
    EXPECT_DOUBLE_EQ(c.vendCoax, 10000 + 635.5);   // samples 630 .. 641
    EXPECT_EQ(c.calDelay, 42);

    for (const Samples& f : {edgeAt(100), Samples([](int) { return 0; })}) {
        SetUp();
        queueRecords(f);
        calibrateSampler(in, kCoaxSet, 1, -1);
        EXPECT_TRUE(untouched());
    }

    // A step seen and gone again: the non-positive amplitude is stored all the same.
    SetUp();
    queueRecords([](int i) { return i >= 300 && i < 305 ? 600 : 0; });
    EXPECT_EQ(calibrateSampler(in, kCoaxSet, 1, -1), -1);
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
    EXPECT_EQ(calibrateSampler(in, kCoaxSet, 1, -1), -1);
    EXPECT_TRUE(untouched());

    // Nothing answers at all.
    SetUp();
    EXPECT_EQ(calibrateSampler(in, kCoaxSet, 1, -1), -1);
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
    Ending ending;
    Instrument in(link, clock, ending);
    for (const Case& c : cases) {
        in.raw.rawWaveform.fill(c.value);
        EXPECT_DOUBLE_EQ(meanArray(in), c.mean) << c.value;
    }
    in.raw.rawWaveform.fill(0.0);
    in.raw.rawWaveform[0] = 3.0;
    EXPECT_DOUBLE_EQ(meanArray(in), 3.0 / 1024.0);
}

TEST(CalTime, SecondsSinceTheLastRecalibrationAcrossTheCounterWrap)
{
    test::RecordingLink link;
    ManualClock clock;
    Ending ending;
    Instrument in(link, clock, ending);
    clock.advance(100.0);
    EXPECT_EQ(setCalTime(in), 1);
    EXPECT_EQ(in.cal.calClock, 100000);
    clock.advance(31.5);
    EXPECT_DOUBLE_EQ(checkCalTime(in), 31.5);

    // One second before the 32-bit millisecond counter wraps, then 30.001 s on.
    clock.advanceMicros((int64_t{1} << 32) * 1000 - clock.nowMicros() - 1'000'000);
    setCalTime(in);
    clock.advance(30.001);
    EXPECT_DOUBLE_EQ(checkCalTime(in), 30.001);
}

}  // namespace
}  // namespace kelvaro

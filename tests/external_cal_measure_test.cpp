// The external calibration's measurements on the instrument alone: an operator at the simulated
// bench places the probes as each step asks; no program, no panel.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "instrument/external_cal.h"
#include "instrument/instrument.h"
#include "instrument/model.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

using sim::Fixture;

// Does what each step asks on the simulated bench, and notes the steps in order.
class OperatorAtTheBench final : public OperatorPrompt {
public:
    explicit OperatorAtTheBench(sim::SimulatedInstrument& bench) : bench_(bench) {}

    bool instruct(ProbeStep step) override
    {
        static constexpr const char* kNames[] = {"diff open", "diff load", "single open", "single load"};
        static constexpr Fixture kFixtures[] = {Fixture::ProbeOpen, Fixture::Load100Differential, Fixture::ProbeOpen,
                                                Fixture::Load50SingleEnded};
        const auto i = static_cast<size_t>(step);
        steps.push_back(kNames[i]);
        if (cancelAt == step) return false;
        bench_.setFixture(kFixtures[i]);
        return true;
    }
    void measured() override { steps.push_back("measured"); }

    std::vector<std::string> steps;
    std::optional<ProbeStep> cancelAt;   // the operator cancels at this step

private:
    sim::SimulatedInstrument& bench_;
};

const std::vector<std::string> kEveryStep{"diff open",   "measured", "diff load",   "measured",
                                          "single open", "measured", "single load", "measured"};

TEST(ExternalCalMeasurement, EachProbeOpenThenOnItsLoadGivesPositiveAmplitudes)
{
    for (const char* model : {"Q4", "Q2"}) {
        SCOPED_TRACE(model);
        test::SimBench b(test::modelOptions(model));
        ASSERT_EQ(b.open(), 1);
        countChannels(*b.in);
        OperatorAtTheBench op(*b.instrument);

        const ExternalCalValues v = measureExternalCal(*b.in, op, true);

        EXPECT_EQ(op.steps, kEveryStep);
        EXPECT_TRUE(v.measured());
        for (const ProbeValues* probe : {&v.diff, &v.se}) {
            EXPECT_GT(probe->vamplCoax, 0.0);
            EXPECT_GT(probe->vamplTwinax, 0.0);
            EXPECT_GT(probe->openIdx, 0);
        }
        // The measurements run on the second row of the model's pair of calibration rows.
        EXPECT_EQ(b.in->cal.edgeIdx, b.in->cal.edgeIdxArr[b.in->cal.channels == 2 ? 3 : 1]);

        CalState kept = b.in->cal;
        keepExternalCal(kept, v);
        EXPECT_EQ(kept.extCalDelayDiff, v.calDelayDiff);
        EXPECT_EQ(kept.extCalDelaySE, v.calDelaySE);
        EXPECT_EQ(kept.extOpenIdxDiff, v.diff.openIdx);
        EXPECT_EQ(kept.extOpenIdxSE, v.se.openIdx);
        EXPECT_EQ(kept.extVamplCoaxDiff, v.diff.vamplCoax);
        EXPECT_EQ(kept.extVamplTwinaxSE, v.se.vamplTwinax);
    }
}

// Cancelled at a step: nothing more is asked or measured after it.
TEST(ExternalCalMeasurement, CancellingAtAStepMeasuresNothingMore)
{
    const std::vector<std::string> upTo[] = {
        {"diff open"},
        {"diff open", "measured", "diff load"},
        {"diff open", "measured", "diff load", "measured", "single open"},
        {"diff open", "measured", "diff load", "measured", "single open", "measured", "single load"},
    };
    for (const ProbeStep step : {ProbeStep::DiffOpen, ProbeStep::DiffLoad, ProbeStep::SingleOpen, ProbeStep::SingleLoad}) {
        const auto i = static_cast<size_t>(step);
        SCOPED_TRACE(i);
        test::SimBench b;
        ASSERT_EQ(b.open(), 1);
        countChannels(*b.in);
        OperatorAtTheBench op(*b.instrument);
        op.cancelAt = step;
        const ExternalCalValues v = measureExternalCal(*b.in, op, true);
        EXPECT_EQ(op.steps, upTo[i]);
        EXPECT_TRUE(v.cancelled);
        EXPECT_FALSE(v.measured());
    }
}

TEST(ExternalCalMeasurement, AProgramThatIsEndingAsksTheInstrumentNothing)
{
    test::SimBench b;
    ASSERT_EQ(b.open(), 1);
    countChannels(*b.in);
    const int records = b.instrument->recordsAnswered();
    const int64_t before = b.clock.nowMicros();
    b.ending.begin(kExitNormal);
    OperatorAtTheBench op(*b.instrument);

    const ExternalCalValues v = measureExternalCal(*b.in, op, false);

    // The operator is still asked through every step, but no record is read and nothing waits.
    EXPECT_EQ(op.steps, kEveryStep);
    EXPECT_FALSE(v.measured());
    EXPECT_EQ(b.instrument->recordsAnswered(), records);
    EXPECT_EQ(b.clock.nowMicros(), before);
}

}  // namespace
}  // namespace kelvaro

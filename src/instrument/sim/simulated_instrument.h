// The simulated RIR Ezidozev behind the ByteLink interface: it answers the wire protocol byte
// for byte like the real instrument, from the front-end model and the bench's fixture.
//
//   "i"            16 bytes of identification text; an "i" right after an "i" answers "."
//   "p" stim samp  selects the ports; acknowledgement
//   "a" 4 bytes    sets the window in half-positions; acknowledgement
//   "r"            1024 big-endian samples, then an acknowledgement
//
// Commands and answers take the line's time when pacing is on (10 bits a byte at 435000 baud)
// and reads honour the read timeout, both on the injected clock. Faults can be injected.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>

#include "base/clock.h"
#include "base/record.h"
#include "instrument/byte_link.h"
#include "instrument/sim/bench.h"
#include "instrument/sim/models.h"

namespace kelvaro::sim {

enum class Fault {
    None,
    NoDevice,            // open fails
    Silent,              // opens and configures, never answers
    ShortRecord,         // records stop after kShortRecordBytes, without acknowledgement
    MissingAck,          // "p", "a" and "r" send no acknowledgement
    Garbage,             // every answer is replaced by random bytes (never ".")
    UnpluggedAfterRecords,  // gone after unplugAfter records: writes fail, nothing arrives
    StrayByte,           // one extra byte arrives just before the answer to record faultRecord
    ShortOneRecord,      // record faultRecord alone stops after kShortRecordBytes, without acknowledgement
};

struct SimOptions {
    ModelSpec model = defaultModel();
    Fixture fixture = Fixture::CouponDifferential;
    uint64_t seed = 1;
    bool pacing = false;
    double noiseCounts = 3.0;      // rms noise of one sample
    Fault fault = Fault::None;
    int unplugAfter = 0;           // records answered before an UnpluggedAfterRecords fault
    int faultRecord = 0;           // the record (counted from 1) a one-off fault hits
};

constexpr int kShortRecordBytes = 1000;
constexpr uint8_t kAck = 0x06;
constexpr double kByteSeconds = 10.0 / 435000.0;

class SimulatedInstrument final : public ByteLink {
public:
    SimulatedInstrument(Clock& clock, SimOptions options = {});

    bool open() override;
    bool setBaudRate(int baud) override;
    bool setDataCharacteristics(int dataBits, int stopBits, int parity) override;
    bool setFlowControl(int mode, uint8_t xon, uint8_t xoff) override;
    bool setTimeouts(int readMs, int writeMs) override;
    bool write(const uint8_t* data, size_t n, size_t* written) override;
    bool read(uint8_t* data, size_t n, size_t* got) override;
    // Drops the answer bytes that have arrived by now; those still on the line come later.
    bool discardInput() override;
    bool close() override;

    // The bench: may be changed from any thread; the next record shows it.
    void setFixture(Fixture f);
    Fixture fixture() const { return fixture_; }

    // When the touching and lifting probe (Fixture::ProbeTouchLift) is on its coupon, on the
    // instrument's clock: up to kMaxContactChanges moments (µs, rising) at which it changes,
    // starting lifted when touchingFirst is false. Without a plan it touches for touchSeconds,
    // lifts for liftSeconds, and so on, from the moment the fixture was chosen. Any thread.
    static constexpr int kMaxContactChanges = 32;
    void setContactPlan(const int64_t* changesMicros, int count, bool touchingFirst);
    void setContactCycle(double touchSeconds, double liftSeconds);
    // Whether that probe touches its coupon now.
    bool touching() const;
    const ModelSpec& model() const { return options_.model; }

    int recordsAnswered() const { return recordsAnswered_; }
    size_t bytesQueued() const { return count_; }

private:
    void receive(uint8_t b);
    void execute();
    void answerRecord();
    void queue(const uint8_t* data, size_t n);
    void queueByte(uint8_t b) { queue(&b, 1); }
    const Record& cleanSignal(int stimulusPair, int sampler, double startTicks, double stepTicks);
    double gaussian();

    Clock& clock_;
    SimOptions options_;
    std::atomic<Fixture> fixture_;

    // The touching and lifting probe's plan.
    mutable std::mutex contactMutex_;
    std::array<int64_t, kMaxContactChanges> contactChanges_{};
    int contactCount_ = -1;                 // -1: no plan, the cycle
    bool touchingFirst_ = false;
    int64_t chosenAt_ = 0;                  // when the fixture was chosen
    int64_t touchMicros_ = 3'000'000, liftMicros_ = 2'000'000;
    std::mt19937_64 rng_;
    bool open_ = false;
    bool unplugged_ = false;
    int readTimeoutMs_ = kLineTimeoutMs;

    // Command being received.
    uint8_t command_ = 0;
    std::array<uint8_t, 4> args_{};
    int argsNeeded_ = 0, argsHave_ = 0;
    uint8_t lastCommand_ = 0;

    // Instrument state.
    uint8_t stimulusCode_ = 5, samplerCode_ = 10;
    uint16_t startHalf_ = 0, endHalf_ = 0;
    int recordsAnswered_ = 0;

    // Answer bytes on their way to the host, each with its arrival time.
    static constexpr size_t kQueueSize = 8192;
    std::array<uint8_t, kQueueSize> bytes_{};
    std::array<int64_t, kQueueSize> arrival_{};
    size_t head_ = 0, count_ = 0;
    int64_t lineFreeAt_ = 0;      // when the answer line is free again
    int64_t commandInAt_ = 0;     // when the last command byte has reached the instrument

    // Noise-free records of the last few windows: averaging asks for the same ones again, and a
    // differential acquisition goes round six (offset, settling and record of two samplers).
    struct CacheEntry {
        bool valid = false;
        Fixture fixture{};
        int stimulusPair = 0, sampler = 0;
        double startTicks = 0, stepTicks = 0;
        Record signal{};
    };
    std::array<CacheEntry, 8> cache_{};
    size_t cacheNext_ = 0;
    std::array<uint8_t, kRecordBytes + 1> answer_{};
};

}  // namespace kelvaro::sim

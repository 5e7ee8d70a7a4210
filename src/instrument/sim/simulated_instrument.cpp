/*
 * Plays the instrument's side of the byte link. Written bytes pass through a small command parser
 * that sets ports and window or computes a record, and the answers go into a ring buffer with an
 * arrival time for each byte. Reads take bytes from that buffer and wait on the injected clock.
 * The link must be open for reads and writes. Only the fixture and the contact plan are guarded
 * for use from other threads; parser, buffer, cache and noise generator are not.
 */
#include "instrument/sim/simulated_instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "instrument/port_codes.h"
#include "instrument/sim/front_end.h"

namespace kelvaro::sim {

namespace {

int indexOfCode(const auto& table, uint8_t code)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == code) return static_cast<int>(i);
    return -1;
}

}  // namespace

SimulatedInstrument::SimulatedInstrument(Clock& clock, SimOptions options)
    : clock_(clock), options_(options), fixture_(options.fixture), chosenAt_(clock.nowMicros()), rng_(options.seed)
{
}

void SimulatedInstrument::setFixture(Fixture f)
{
    {
        std::lock_guard lock(contactMutex_);
        // Stored before the fixture, so a thread that sees the new fixture does not measure its
        // contact cycle from the previous choice.
        chosenAt_ = clock_.nowMicros();
    }
    fixture_ = f;
}

void SimulatedInstrument::setContactPlan(const int64_t* changesMicros, int count, bool touchingFirst)
{
    std::lock_guard lock(contactMutex_);
    // Moments beyond the limit are dropped. A count of zero is still a plan: the probe then stays
    // in its first state.
    contactCount_ = std::clamp(count, 0, kMaxContactChanges);
    std::copy(changesMicros, changesMicros + contactCount_, contactChanges_.begin());
    touchingFirst_ = touchingFirst;
}

void SimulatedInstrument::setContactCycle(double touchSeconds, double liftSeconds)
{
    std::lock_guard lock(contactMutex_);
    // Drops any plan. The cycle's phase still runs from the choice of fixture, not from this call.
    contactCount_ = -1;
    // At least 1 µs each, so touching() never divides by a zero period.
    touchMicros_ = std::max<int64_t>(1, std::llround(touchSeconds * 1e6));
    liftMicros_ = std::max<int64_t>(1, std::llround(liftSeconds * 1e6));
}

bool SimulatedInstrument::touching() const
{
    const int64_t now = clock_.nowMicros();
    std::lock_guard lock(contactMutex_);
    if (contactCount_ < 0) {
        const int64_t since = now - chosenAt_;
        // With 3 s touching and 2 s lifted, 4 s after the choice lies in the lifted part. A
        // negative time can occur because the clock is read before the lock is taken; it counts as
        // touching.
        return since < 0 || since % (touchMicros_ + liftMicros_) < touchMicros_;
    }
    int changes = 0;
    while (changes < contactCount_ && contactChanges_[static_cast<size_t>(changes)] <= now) ++changes;
    // Each change flips the state, so only the parity matters: starting lifted, one change passed
    // means touching and two mean lifted.
    return (changes % 2 == 1) != touchingFirst_;
}

bool SimulatedInstrument::open()
{
    if (options_.fault == Fault::NoDevice || open_) return false;
    open_ = true;
    return true;
}

// The line settings are accepted while the link is open but change nothing: pacing uses the fixed
// kByteSeconds.
bool SimulatedInstrument::setBaudRate(int /*baud*/)
{
    return open_;
}

bool SimulatedInstrument::setDataCharacteristics(int /*dataBits*/, int /*stopBits*/, int /*parity*/)
{
    return open_;
}

bool SimulatedInstrument::setFlowControl(int /*mode*/, uint8_t /*xon*/, uint8_t /*xoff*/)
{
    return open_;
}

bool SimulatedInstrument::setTimeouts(int readMs, int /*writeMs*/)
{
    if (!open_) return false;
    readTimeoutMs_ = readMs;
    return true;
}

bool SimulatedInstrument::close()
{
    if (!open_) return false;
    open_ = false;
    return true;
}

bool SimulatedInstrument::write(const uint8_t* data, size_t n, size_t* written)
{
    if (written) *written = 0;
    if (!open_ || unplugged_) return false;
    // A paced command reaches the instrument when its last byte is through; the answer follows.
    if (options_.pacing)
        commandInAt_ = std::max(commandInAt_, clock_.nowMicros()) +
                       static_cast<int64_t>(std::ceil(static_cast<double>(n) * kByteSeconds * 1e6));
    // The bytes are executed at once, even with pacing on; only the arrival times of the answers
    // carry the delay, 23 µs for a one-byte command.
    for (size_t i = 0; i < n; ++i) receive(data[i]);
    if (written) *written = n;
    return true;
}

bool SimulatedInstrument::read(uint8_t* data, size_t n, size_t* got)
{
    if (got) *got = 0;
    if (!open_) return false;
    // Must come before the wait below, which looks at the slot of the last byte taken and would
    // have none.
    if (n == 0) return true;
    const int64_t deadline = clock_.nowMicros() + int64_t{readTimeoutMs_} * 1000;

    // Bytes that arrive before the deadline, up to n.
    size_t k = 0;
    while (k < n && k < count_ && arrival_[(head_ + k) % kQueueSize] <= deadline) ++k;
    // A full read waits only for its last byte, a short one for the whole timeout. Running out of
    // time is not a failure: the result is true with fewer bytes in got.
    clock_.waitUntilMicros(k == n ? arrival_[(head_ + k - 1) % kQueueSize] : deadline);

    for (size_t i = 0; i < k; ++i) data[i] = bytes_[(head_ + i) % kQueueSize];
    head_ = (head_ + k) % kQueueSize;
    count_ -= k;
    if (got) *got = k;
    return true;
}

bool SimulatedInstrument::discardInput()
{
    if (!open_) return false;
    const int64_t now = clock_.nowMicros();
    while (count_ > 0 && arrival_[head_] <= now) {
        head_ = (head_ + 1) % kQueueSize;
        --count_;
    }
    return true;
}

void SimulatedInstrument::receive(uint8_t b)
{
    // While arguments are due, any value is taken as one, even a command letter. They may arrive
    // spread over several writes.
    if (argsNeeded_ > argsHave_) {
        args_[argsHave_++] = b;
        if (argsHave_ == argsNeeded_) execute();
        return;
    }
    command_ = b;
    argsHave_ = 0;
    argsNeeded_ = b == 'p' ? 2 : b == 'a' ? 4 : 0;
    if (argsNeeded_ == 0) execute();
}

void SimulatedInstrument::execute()
{
    const uint8_t cmd = command_;
    const bool ack = options_.fault != Fault::MissingAck;
    switch (cmd) {
    case 'i':
        if (lastCommand_ == 'i') {
            queueByte('.');
        } else {
            char text[17];
            std::snprintf(text, sizeof text, "RIR Ezidozev %-3s", options_.model.name);
            queue(reinterpret_cast<const uint8_t*>(text), 16);
        }
        break;
    case 'p':
        stimulusCode_ = args_[0];
        samplerCode_ = args_[1];
        if (ack) queueByte(kAck);
        break;
    case 'a':
        // High byte first: 0x08 0x98 gives 2200 half-positions, which is tick 4400.
        startHalf_ = static_cast<uint16_t>(args_[0] << 8 | args_[1]);
        endHalf_ = static_cast<uint16_t>(args_[2] << 8 | args_[3]);
        if (ack) queueByte(kAck);
        break;
    case 'r':
        answerRecord();
        break;
    default:
        break;  // the instrument ignores bytes it does not know
    }
    // Set after the switch, so that "i" can see the command before it. Any other byte in between,
    // even an unknown one, brings the identification text back.
    lastCommand_ = cmd;
}

void SimulatedInstrument::answerRecord()
{
    const int pair = indexOfCode(kStimulusPortCode, stimulusCode_);
    const int sampler = indexOfCode(kSamplerPortCode, samplerCode_);

    // The window in ticks: the instrument works in half-positions of two ticks.
    const double startTicks = 2.0 * startHalf_;
    // The difference wraps at 15 bits, so an end below the start still gives a positive span:
    // 32000 to 100 is 868 half-positions. A span of 4608 half-positions gives a step of 9 ticks.
    const double spanTicks = 2.0 * ((endHalf_ - startHalf_) & 0x7FFF);
    const double stepTicks = spanTicks / kRecordLength;

    const Record* signal = nullptr;
    // An unknown port code leaves no signal, and the record is then baseline and noise alone.
    if (pair >= 0 && sampler >= 0) signal = &cleanSignal(pair, sampler, startTicks, stepTicks);
    const double baseline = sampler >= 0 ? samplerBaseline(sampler) : 8000.0;

    for (int i = 0; i < kRecordLength; ++i) {
        double v = baseline + (signal ? (*signal)[i] : 0.0) + options_.noiseCounts * gaussian();
        // Clamped before the cast, because converting a double outside the range of uint16_t is
        // undefined.
        v = std::clamp(std::round(v), 0.0, 65535.0);
        const auto u = static_cast<uint16_t>(v);
        answer_[2 * i] = static_cast<uint8_t>(u >> 8);
        answer_[2 * i + 1] = static_cast<uint8_t>(u & 0xFF);
    }
    answer_[kRecordBytes] = kAck;

    // The counter rises only after the answer is queued, hence the + 1; the default faultRecord of
    // 0 hits no record.
    const bool hit = recordsAnswered_ + 1 == options_.faultRecord;
    size_t length = kRecordBytes + 1;
    if (options_.fault == Fault::ShortRecord || (options_.fault == Fault::ShortOneRecord && hit))
        length = kShortRecordBytes;
    if (options_.fault == Fault::MissingAck) length = kRecordBytes;
    if (options_.fault == Fault::StrayByte && hit) queueByte(0x5A);
    queue(answer_.data(), length);

    ++recordsAnswered_;
    // Comes after queue(), which drops everything once unplugged_ is set, so the last record still
    // reaches the host.
    if (options_.fault == Fault::UnpluggedAfterRecords && recordsAnswered_ >= options_.unplugAfter)
        unplugged_ = true;
}

void SimulatedInstrument::queue(const uint8_t* data, size_t n)
{
    if (options_.fault == Fault::Silent || unplugged_) return;
    // Unpaced answers are there at once; paced ones follow each other on the line, byte by byte.
    const int64_t now = clock_.nowMicros();
    const double byteMicros = kByteSeconds * 1e6;
    // An answer starts only when the previous one has left the line and its own command is fully
    // in.
    if (options_.pacing) lineFreeAt_ = std::max({lineFreeAt_, now, commandInAt_});
    for (size_t i = 0; i < n && count_ < kQueueSize; ++i) {  // a full buffer loses the rest
        uint8_t b = data[i];
        if (options_.fault == Fault::Garbage) {
            b = static_cast<uint8_t>(rng_());
            // openUsbLink takes "." as proof of the instrument, so random bytes must not contain
            // it.
            if (b == '.') b = '-';
        }
        const size_t at = (head_ + count_) % kQueueSize;
        bytes_[at] = b;
        // Rounded from the start of the answer, not byte by byte, so the error does not grow: 2049
        // bytes take 47104 µs, not 2049 times 23. Arrival times rise along the buffer, which lets
        // read() and discardInput() stop at the first late byte.
        arrival_[at] = options_.pacing ? lineFreeAt_ + static_cast<int64_t>(std::ceil((i + 1) * byteMicros)) : now;
        ++count_;
    }
    if (options_.pacing) lineFreeAt_ += static_cast<int64_t>(std::ceil(n * byteMicros));
}

const Record& SimulatedInstrument::cleanSignal(int stimulusPair, int sampler, double startTicks, double stepTicks)
{
    const Fixture chosen = fixture_;
    // Contact is decided once per record, so a probe lifting off shows from the next record on.
    // The cache key is the resolved fixture, never ProbeTouchLift itself.
    const Fixture f = fixtureInContact(chosen, chosen == Fixture::ProbeTouchLift && touching());
    for (const CacheEntry& e : cache_)
        if (e.valid && e.fixture == f && e.stimulusPair == stimulusPair && e.sampler == sampler &&
            e.startTicks == startTicks && e.stepTicks == stepTicks)
            return e.signal;

    // Replaces the oldest entry. The returned reference therefore holds only until later misses
    // come round to the same slot.
    CacheEntry& e = cache_[cacheNext_];
    cacheNext_ = (cacheNext_ + 1) % cache_.size();
    e = {true, f, stimulusPair, sampler, startTicks, stepTicks, {}};
    cleanRecord(options_.model, f, stimulusPair, sampler, startTicks, stepTicks, e.signal);
    return e.signal;
}

double SimulatedInstrument::gaussian()
{
    // Box-Muller on the standard engine, so the noise is the same on every platform.
    constexpr double kScale = 1.0 / 18446744073709551616.0;  // 2^-64
    // The + 1 keeps u1 above zero, where the logarithm would be infinite. The smallest value,
    // 2^-64, limits the noise to about 9.4 sigma.
    const double u1 = (static_cast<double>(rng_()) + 1.0) * kScale;
    const double u2 = static_cast<double>(rng_()) * kScale;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace kelvaro::sim

// Links and a clock for measuring the program against the wire.
//
// TapeLink sits in front of the instrument and counts the bytes each way. Told to record, it
// keeps every answer as the program read it; told to replay, it answers the same reads from
// the tape, round and round, without the instrument, so only the program's own work is timed.
// WaitCountingClock adds up the waits the program asks for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/record.h"
#include "instrument/byte_link.h"

namespace kelvaro::bench {

// The time one byte takes on the instrument's line, in microseconds: 10 bits at 435000 baud.
constexpr double kWireMicrosPerByte = 10.0 * 1e6 / kBaudRate;

class TapeLink final : public ByteLink {
public:
    enum class Mode { Through, Record, Replay };

    explicit TapeLink(ByteLink& inner) : inner_(inner) {}

    long bytesWritten = 0, bytesRead = 0;
    long records = 0;   // reads of a whole record
    double wireMicros() const { return static_cast<double>(bytesWritten + bytesRead) * kWireMicrosPerByte; }
    void resetCounts() { bytesWritten = bytesRead = records = 0; }

    // Record clears the tape; Replay starts it from its first read.
    void setMode(Mode m)
    {
        mode_ = m;
        if (m == Mode::Record) {
            bytes_.clear();
            reads_.clear();
        }
        nextRead_ = 0;
        offset_ = 0;
    }
    // A read asked for other than the tape holds: the program took another path.
    bool offTape() const { return offTape_; }

    bool open() override { return inner_.open(); }
    bool setBaudRate(int b) override { return inner_.setBaudRate(b); }
    bool setDataCharacteristics(int d, int s, int p) override { return inner_.setDataCharacteristics(d, s, p); }
    bool setFlowControl(int m, uint8_t on, uint8_t off) override { return inner_.setFlowControl(m, on, off); }
    bool setTimeouts(int r, int w) override { return inner_.setTimeouts(r, w); }
    bool discardInput() override { return mode_ == Mode::Replay || inner_.discardInput(); }
    bool close() override { return inner_.close(); }

    bool write(const uint8_t* data, size_t n, size_t* written) override
    {
        bytesWritten += static_cast<long>(n);
        if (mode_ == Mode::Replay) {
            if (written) *written = n;
            return true;
        }
        return inner_.write(data, n, written);
    }

    bool read(uint8_t* data, size_t n, size_t* got) override
    {
        if (n == kRecordBytes) ++records;
        if (mode_ == Mode::Replay) {
            if (reads_.empty()) {
                offTape_ = true;
                *got = 0;
                return true;
            }
            const Read& r = reads_[nextRead_];
            if (r.asked != n) offTape_ = true;
            std::memcpy(data, bytes_.data() + offset_, std::min(r.got, n));
            *got = std::min(r.got, n);
            offset_ += r.got;
            if (++nextRead_ == reads_.size()) nextRead_ = offset_ = 0;
            bytesRead += static_cast<long>(*got);
            return true;
        }
        const bool ok = inner_.read(data, n, got);
        bytesRead += static_cast<long>(*got);
        if (mode_ == Mode::Record) {
            bytes_.insert(bytes_.end(), data, data + *got);
            reads_.push_back({n, *got});
        }
        return ok;
    }

private:
    struct Read {
        size_t asked, got;
    };
    ByteLink& inner_;
    Mode mode_ = Mode::Through;
    std::vector<uint8_t> bytes_;
    std::vector<Read> reads_;
    size_t nextRead_ = 0, offset_ = 0;
    bool offTape_ = false;
};

class WaitCountingClock final : public Clock {
public:
    explicit WaitCountingClock(Clock& inner) : inner_(inner) {}

    int64_t waitedMicros = 0;   // the waits asked for, whether or not the clock overslept

    int64_t nowMicros() override { return inner_.nowMicros(); }
    void waitUntilMicros(int64_t deadline) override
    {
        waitedMicros += std::max<int64_t>(0, deadline - inner_.nowMicros());
        inner_.waitUntilMicros(deadline);
    }
    bool waitReadable(int fd, int64_t deadline) override { return inner_.waitReadable(fd, deadline); }
    LocalDateTime localDateTime() override { return inner_.localDateTime(); }

private:
    Clock& inner_;
};

}  // namespace kelvaro::bench

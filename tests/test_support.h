// Shared test helpers. Every test runs in a fresh temporary directory of its own, made and
// removed by a listener registered in test_support.cpp.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "instrument/byte_link.h"

namespace kelvaro::test {

// A link that records every write as its own chunk and answers reads from a script.
// Reads take what is queued; a read that finds less than asked for counts as a timeout.
class RecordingLink final : public ByteLink {
public:
    bool openOk = true, baudOk = true, dataOk = true, flowOk = true, timeoutsOk = true;
    bool closeOk = true;
    std::vector<std::vector<uint8_t>> writes;
    std::deque<uint8_t> rx;
    int timeouts = 0;
    int baud = 0, dataBits = 0, stopBits = -1, parity = -1, flowMode = -1;
    uint8_t xon = 0, xoff = 0;
    int readTimeoutMs = 0, writeTimeoutMs = 0;

    void queue(const std::vector<uint8_t>& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }
    // Bytes written, all chunks joined.
    std::vector<uint8_t> written() const;

    bool open() override { return openOk; }
    bool setBaudRate(int b) override { baud = b; return baudOk; }
    bool setDataCharacteristics(int d, int s, int p) override
    {
        dataBits = d; stopBits = s; parity = p;
        return dataOk;
    }
    bool setFlowControl(int mode, uint8_t on, uint8_t off) override
    {
        flowMode = mode; xon = on; xoff = off;
        return flowOk;
    }
    bool setTimeouts(int r, int w) override
    {
        readTimeoutMs = r; writeTimeoutMs = w;
        return timeoutsOk;
    }
    bool write(const uint8_t* data, size_t n, size_t* done) override;
    bool read(uint8_t* data, size_t n, size_t* got) override;
    bool close() override { return closeOk; }
};

}  // namespace kelvaro::test

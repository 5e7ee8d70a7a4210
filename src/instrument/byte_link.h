// The byte pipe to the instrument's USB serial converter. Three implementations stand behind
// it: libftdi1 (the default), a serial device node, and the simulated instrument.
// Every call reports success with true; reads and writes also say how many bytes moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvaro {

class ByteLink {
public:
    virtual ~ByteLink() = default;

    // Opens the first device.
    virtual bool open() = 0;
    virtual bool setBaudRate(int baud) = 0;
    // dataBits 8; stopBits as the driver codes them (0 = one stop bit); parity 0 = none.
    virtual bool setDataCharacteristics(int dataBits, int stopBits, int parity) = 0;
    // mode 0 = no flow control; the XON and XOFF characters are passed on as given.
    virtual bool setFlowControl(int mode, uint8_t xon, uint8_t xoff) = 0;
    virtual bool setTimeouts(int readMs, int writeMs) = 0;
    // Writes n bytes; *written tells how many went out.
    virtual bool write(const uint8_t* data, size_t n, size_t* written) = 0;
    // Reads up to n bytes: returns when n bytes have arrived or the read timeout has passed,
    // with *got telling how many arrived.
    virtual bool read(uint8_t* data, size_t n, size_t* got) = 0;
    // Throws away input that has arrived and not been read: a stray or late byte from an earlier
    // exchange cannot be taken for part of the next answer. Sends nothing.
    virtual bool discardInput() = 0;
    virtual bool close() = 0;
    // Why the last open failed, in words for the operator; empty when there is nothing to add.
    virtual std::string openError() const { return {}; }
};

// The line settings the instrument speaks.
constexpr int kBaudRate = 435000;
constexpr int kLineTimeoutMs = 200;
constexpr uint8_t kXonChar = 0x6F;
constexpr uint8_t kXoffChar = 0x70;

}  // namespace kelvaro

// A ByteLink on libftdi1: talks to the first FTDI USB serial converter straight over libusb,
// so the kernel's serial driver is not involved. Only ever runs against real hardware.
#pragma once

#include "instrument/byte_link.h"

struct ftdi_context;

namespace kelvaro {

class FtdiLink final : public ByteLink {
public:
    FtdiLink() = default;
    ~FtdiLink() override;
    FtdiLink(const FtdiLink&) = delete;
    FtdiLink& operator=(const FtdiLink&) = delete;

    // Opens the first FTDI device with one of FTDI's default product ids, claiming its
    // interface (no other program can share it). False otherwise, with the reason in openError().
    bool open() override;
    bool setBaudRate(int baud) override;
    // Only 8 data bits and no parity; stopBits 0 = one, 2 = two.
    bool setDataCharacteristics(int dataBits, int stopBits, int parity) override;
    // Only mode 0: flow control off, with the XON/XOFF characters handed to the chip.
    bool setFlowControl(int mode, uint8_t xon, uint8_t xoff) override;
    bool setTimeouts(int readMs, int writeMs) override;
    // True only when all n bytes went out.
    bool write(const uint8_t* data, size_t n, size_t* written) override;
    // True on a full read or a timeout; false on a USB error.
    bool read(uint8_t* data, size_t n, size_t* got) override;
    // Empties the chip's receive buffer and libftdi's own.
    bool discardInput() override;
    bool close() override;
    std::string openError() const override { return openError_; }

private:
    ftdi_context* ctx_ = nullptr;
    std::string openError_;
    int readMs_ = kLineTimeoutMs;
};

}  // namespace kelvaro

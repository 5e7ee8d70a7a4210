// A ByteLink over a serial device node (e.g. /dev/ttyUSB0 from the kernel's FTDI serial
// driver). The line is set up with termios2 so the instrument's non-standard baud rate works.
// Read and write timeouts run on the injected Clock, so tests never wait in real time.
#pragma once

#include <string>

#include "base/clock.h"
#include "instrument/byte_link.h"

namespace kelvaro {

class SerialLink final : public ByteLink {
public:
    SerialLink(std::string path, Clock& clock);
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens the path only when it is a terminal (a character device), takes it for itself
    // (exclusive mode and a lock, so a second program cannot share it) and leaves it
    // non-blocking. False otherwise, with the reason in openError(); nothing is written.
    bool open() override;
    bool setBaudRate(int baud) override;
    // Only 8 data bits and no parity; stopBits 0 = one, 2 = two.
    bool setDataCharacteristics(int dataBits, int stopBits, int parity) override;
    // Only mode 0; the XON/XOFF characters are stored but software flow control stays off.
    bool setFlowControl(int mode, uint8_t xon, uint8_t xoff) override;
    bool setTimeouts(int readMs, int writeMs) override;
    // True only when all n bytes went out; a write timeout returns false with *written set.
    bool write(const uint8_t* data, size_t n, size_t* written) override;
    // True on a full read or a timeout; false on a device error or hang-up.
    bool read(uint8_t* data, size_t n, size_t* got) override;
    // The kernel's input flush of the tty.
    bool discardInput() override;
    bool close() override;
    std::string openError() const override { return openError_; }

private:
    bool refuse(const std::string& why);

    std::string path_;
    Clock& clock_;
    int fd_ = -1;
    int readMs_ = kLineTimeoutMs;
    int writeMs_ = kLineTimeoutMs;
    std::string openError_;
};

}  // namespace kelvaro

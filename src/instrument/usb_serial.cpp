#include "instrument/usb_serial.h"

#include <cstdint>

#include "program/program.h"
#include "instrument/byte_link.h"

namespace kelvaro {

int usbftdi_open(Program& p)
{
    ByteLink& link = p.link;
    if (!link.open()) {
        p.state.link.ftdiopened = 0;
        return -1;
    }
    p.state.link.ftdiopened = 1;
    if (!link.setBaudRate(kBaudRate)) return -2;
    if (!link.setDataCharacteristics(8, 0, 0)) return -3;
    if (!link.setFlowControl(0, kXonChar, kXoffChar)) return -4;
    if (!link.setTimeouts(kLineTimeoutMs, kLineTimeoutMs)) return -5;

    // Identify: "i", up to 16 bytes of text (kept nowhere), "i" again, then one byte that
    // must be ".". Each answer is read from a queue emptied just before its command.
    discardStaleInput(p);
    ftwrbyte(p, 'i');
    uint8_t ident[17] = {};
    size_t got = 0;
    link.read(ident, 16, &got);
    ident[got] = 0;
    discardStaleInput(p);
    ftwrbyte(p, 'i');
    return ftrdbyte(p) == '.' ? 1 : -6;
}

int usbftdi_close(Program& p)
{
    if (!p.link.close()) return -1;
    p.state.link.ftdiopened = 0;
    return 1;
}

int ftwrbyte(Program& p, char c)
{
    const uint8_t b = static_cast<uint8_t>(c);
    size_t written = 0;
    return p.link.write(&b, 1, &written) && written == 1 ? 0 : 1;
}

void discardStaleInput(Program& p)
{
    p.link.discardInput();
}

int ftrdbyte(Program& p)
{
    uint8_t b = 0;
    size_t got = 0;
    p.link.read(&b, 1, &got);
    if (got != 1) return 0;  // timed out: never "." by accident
    return static_cast<int>(static_cast<signed char>(b));
}

}  // namespace kelvaro

#include "instrument/usb_serial.h"

#include <cstdint>

#include "instrument/instrument.h"

namespace kelvaro {

int openUsbLink(Instrument& in)
{
    ByteLink& link = in.byteLink;
    if (!link.open()) {
        in.link.ftdiopened = 0;
        return -1;
    }
    in.link.ftdiopened = 1;
    if (!link.setBaudRate(kBaudRate)) return -2;
    if (!link.setDataCharacteristics(8, 0, 0)) return -3;
    if (!link.setFlowControl(0, kXonChar, kXoffChar)) return -4;
    if (!link.setTimeouts(kLineTimeoutMs, kLineTimeoutMs)) return -5;

    // Identify: "i", up to 16 bytes of text (kept nowhere), "i" again, then one byte that
    // must be ".". Each answer is read from a queue emptied just before its command.
    discardStaleInput(in);
    writeLinkByte(in, 'i');
    uint8_t ident[17] = {};
    size_t got = 0;
    link.read(ident, 16, &got);
    ident[got] = 0;
    discardStaleInput(in);
    writeLinkByte(in, 'i');
    return readLinkByte(in) == '.' ? 1 : -6;
}

int closeUsbLink(Instrument& in)
{
    if (!in.byteLink.close()) return -1;
    in.link.ftdiopened = 0;
    return 1;
}

int writeLinkByte(Instrument& in, char c)
{
    const uint8_t b = static_cast<uint8_t>(c);
    size_t written = 0;
    return in.byteLink.write(&b, 1, &written) && written == 1 ? 0 : 1;
}

void discardStaleInput(Instrument& in)
{
    in.byteLink.discardInput();
}

int readLinkByte(Instrument& in)
{
    uint8_t b = 0;
    size_t got = 0;
    in.byteLink.read(&b, 1, &got);
    if (got != 1) return 0;  // timed out: never "." by accident
    return static_cast<int>(static_cast<signed char>(b));
}

}  // namespace kelvaro

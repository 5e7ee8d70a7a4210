// Opening, closing and the one-byte primitives of the instrument's USB serial link.
#pragma once

namespace kelvaro {

struct Instrument;

// Opens the first device, configures the line and checks that the instrument answers the
// identify exchange. 1 = open and answering; -1 open failed; -2 baud rate; -3 data
// characteristics; -4 flow control; -5 timeouts; -6 the identify answer was not ".".
// ftdiopened becomes 1 as soon as the device is open, even when a later step fails.
int openUsbLink(Instrument& in);
// 1 = closed; -1 = the driver refused (ftdiopened unchanged).
int closeUsbLink(Instrument& in);
// Writes one byte; returns the driver status (0 = OK), which callers ignore.
int writeLinkByte(Instrument& in, char c);
// Reads one byte as a signed char widened to int; 0 when none arrived before the timeout.
int readLinkByte(Instrument& in);
// Throws away input left over from an earlier exchange (a stray byte, a late acknowledgement,
// the rest of a record cut short), so that it cannot be read as part of the next answer.
// Called before every command that expects an answer; nothing goes on the wire.
void discardStaleInput(Instrument& in);

}  // namespace kelvaro

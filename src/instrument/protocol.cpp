#include "instrument/protocol.h"

#include <cmath>
#include <cstdint>

#include "base/numeric.h"
#include "instrument/cal_table.h"
#include "instrument/instrument.h"
#include "instrument/usb_serial.h"

namespace kelvaro {

namespace {

void writeBlock(Instrument& in, const unsigned char* data, size_t n)
{
    size_t written = 0;
    in.byteLink.write(data, n, &written);
}

}  // namespace

void encodeWindow(int start, int step, unsigned char block[4])
{
    // Positions wrap: only the low 16 bits count, then the instrument takes units of two ticks.
    const unsigned s = (static_cast<unsigned>(start) & 0xFFFFu) >> 1;
    const unsigned e = (static_cast<unsigned>(start + kRecordLength * step) & 0xFFFFu) >> 1;
    block[0] = static_cast<unsigned char>(s >> 8);
    block[1] = static_cast<unsigned char>(s & 0xFF);
    block[2] = static_cast<unsigned char>(e >> 8);
    block[3] = static_cast<unsigned char>(e & 0xFF);
}

int sendChannelSetup(Instrument& in, unsigned char stimulus, unsigned char sampler)
{
    if (in.ending.isEnding()) return 0;   // the program is ending: nothing more goes to the instrument
    discardStaleInput(in);
    writeLinkByte(in, 'p');
    const unsigned char ports[2] = {stimulus, sampler};
    writeBlock(in, ports, 2);
    return readLinkByte(in);
}

int selectChannel(Instrument& in, int pair, int sampler)
{
    LinkState& link = in.link;
    // A pair or sampler the instrument does not have cannot be selected: nothing is sent.
    if (pair < 0 || pair >= static_cast<int>(link.stimulusPortCode.size()) || sampler < 0 ||
        sampler >= static_cast<int>(link.samplerPortCode.size()))
        return -1;
    link.stimulusPort = link.stimulusPortCode[pair];
    link.samplerPort = link.samplerPortCode[sampler];
    sendChannelSetup(in, link.stimulusPort, link.samplerPort);
    return 1;
}

int readRaw(Instrument& in, int /*length*/, int step, int start)
{
    // Once the program is ending no record is asked for, as on a link that is not open.
    if (in.link.ftdiopened == 0 || in.ending.isEnding()) return -1;
    RawRecord& w = in.raw;

    discardStaleInput(in);
    writeLinkByte(in, 'a');
    unsigned char block[4];
    encodeWindow(start, step, block);
    writeBlock(in, block, 4);
    readLinkByte(in);

    discardStaleInput(in);
    writeLinkByte(in, 'r');
    size_t got = 0;
    in.byteLink.read(w.rawBytes.data(), kRecordBytes, &got);
    if (got < static_cast<size_t>(kRecordBytes)) return -2;  // the acknowledgement is not read

    readLinkByte(in);
    for (int i = 0; i < kRecordLength; ++i)
        w.rawWaveform[i] = w.rawBytes[2 * i] * 256.0 + w.rawBytes[2 * i + 1];
    return 1;
}

int readData(Instrument& in, int step, int start, int offset, int absFlag)
{
    const int r = readRaw(in, kRecordLength, step, start);
    for (double& v : in.raw.rawWaveform) {
        v -= offset;
        if (absFlag == 1) v = std::fabs(v);
    }
    return r;
}

int getOffset(Instrument& in, int* readResult)
{
    const int r = readRaw(in, kRecordLength, 0, 0);
    if (readResult) *readResult = r;
    long long sum = 0;
    for (double v : in.raw.rawWaveform) sum += truncToInt(v);
    return static_cast<int>(sum >> 10);  // arithmetic shift: the floor of sum / 1024
}

int initDevice(Instrument& in)
{
    loadCalRow(in.cal, 0);
    sendChannelSetup(in, in.link.stimulusPort, in.link.samplerPort);
    return 1;
}

}  // namespace kelvaro

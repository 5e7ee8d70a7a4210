#include "instrument/protocol.h"

#include <cmath>
#include <cstdint>

#include "base/numeric.h"
#include "program/program.h"
#include "program/startup.h"
#include "instrument/byte_link.h"
#include "instrument/cal_table.h"
#include "instrument/usb_serial.h"

namespace kelvaro {

namespace {

constexpr double kSpeedOfLight = 3e8;   // m/s
constexpr double kMetresPerInch = 0.0254;
constexpr int kMaxIncrement = 59;

void writeBlock(Program& p, const unsigned char* data, size_t n)
{
    size_t written = 0;
    p.link.write(data, n, &written);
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

int sendChannelSetup(Program& p, unsigned char stimulus, unsigned char sampler)
{
    if (isEnding(p)) return 0;   // the program is ending: nothing more goes to the instrument
    discardStaleInput(p);
    ftwrbyte(p, 'p');
    const unsigned char ports[2] = {stimulus, sampler};
    writeBlock(p, ports, 2);
    return ftrdbyte(p);
}

int selectChannel(Program& p, int pair, int sampler)
{
    LinkState& link = p.state.link;
    // A pair or sampler the instrument does not have cannot be selected: nothing is sent.
    if (pair < 0 || pair >= static_cast<int>(link.stimulusPortCode.size()) || sampler < 0 ||
        sampler >= static_cast<int>(link.samplerPortCode.size()))
        return -1;
    link.stimulusPort = link.stimulusPortCode[pair];
    link.samplerPort = link.samplerPortCode[sampler];
    sendChannelSetup(p, link.stimulusPort, link.samplerPort);
    return 1;
}

int readRaw(Program& p, int /*length*/, int step, int start)
{
    // Once the program is ending no record is asked for, as on a link that is not open.
    if (p.state.link.ftdiopened == 0 || isEnding(p)) return -1;
    WaveformBuffers& w = p.state.wfm;

    discardStaleInput(p);
    ftwrbyte(p, 'a');
    unsigned char block[4];
    encodeWindow(start, step, block);
    writeBlock(p, block, 4);
    ftrdbyte(p);

    discardStaleInput(p);
    ftwrbyte(p, 'r');
    size_t got = 0;
    p.link.read(w.rawBytes.data(), kRecordBytes, &got);
    if (got < static_cast<size_t>(kRecordBytes)) return -2;  // the acknowledgement is not read

    ftrdbyte(p);
    for (int i = 0; i < kRecordLength; ++i)
        w.rawWaveform[i] = w.rawBytes[2 * i] * 256.0 + w.rawBytes[2 * i + 1];
    return 1;
}

int readData(Program& p, int step, int start, int offset, int absFlag)
{
    const int r = readRaw(p, kRecordLength, step, start);
    for (double& v : p.state.wfm.rawWaveform) {
        v -= offset;
        if (absFlag == 1) v = std::fabs(v);
    }
    return r;
}

int getOffset(Program& p, int* readResult)
{
    const int r = readRaw(p, kRecordLength, 0, 0);
    if (readResult) *readResult = r;
    long long sum = 0;
    for (double v : p.state.wfm.rawWaveform) sum += truncToInt(v);
    return static_cast<int>(sum >> 10);  // arithmetic shift: the floor of sum / 1024
}

int initDevice(Program& p)
{
    loadCalRow(p.state, 0);
    sendChannelSetup(p, p.state.link.stimulusPort, p.state.link.samplerPort);
    return 1;
}

int acquireData(Program& p, int pair, int sampler, int averages)
{
    State& s = p.state;
    LinkState& link = s.link;
    WaveformBuffers& w = s.wfm;
    if (selectChannel(p, pair, sampler) == -1) return -1;

    const bool coax = sampler % 2 == 0;  // even samplers use the Coax set, odd the Twinax set
    const double tick = tickSeconds(s);
    const double vf = 1.0 / std::sqrt(s.settings.dielK);
    const double tStart = s.settings.xStart * kMetresPerInch / (vf * kSpeedOfLight);
    const double tEnd = s.settings.xEnd * kMetresPerInch / (vf * kSpeedOfLight);

    const int start = truncToInt(tStart / tick) + s.cal.calDelay;
    int inc = truncToInt(((tEnd - tStart) / 1024.0) / tick);
    if (inc < 1) inc = 1;
    if (inc > kMaxIncrement) inc = kMaxIncrement;
    link.increment = inc;

    // The axis ends where the window really ends, which differs from xEnd when the step
    // was limited; calDelay does not enter it.
    const double tEndActual = tStart + tick * inc * kRecordLength;
    const double x0 = tStart * vf * kSpeedOfLight;
    const double x1 = tEndActual * vf * kSpeedOfLight;
    for (int i = 0; i < kRecordLength; ++i)
        w.wfmDataX[i] = (x0 + (x1 - x0) * i / 1024.0) / kMetresPerInch - s.settings.xZero;

    // Every record read is checked: a short offset or settling record ends the series as a
    // short data record does.
    int read = 0;
    const int offset = getOffset(p, &read);
    if (read != 1) return read;
    for (int j = 0; j < averages; ++j) {
        const double vstart = coax ? s.cal.vstartCoax : s.cal.vstartTwinax;
        // Every eighth record is preceded by one at the window start, discarded, so that the
        // instrument's delay settles before the record that counts.
        if (j % 8 == 0 && s.settings.xStart > 0) {
            if (const int settle = readData(p, 0, start, offset, 0); settle != 1) return settle;
        }
        const int r = readData(p, inc, start, offset, 0);
        if (r != 1) return r;
        const double vampl = coax ? s.cal.vamplCoax : s.cal.vamplTwinax;

        for (int i = 0; i < kRecordLength; ++i) {
            const double level = std::fabs(w.rawWaveform[i] - vstart);
            // A failed calibration can leave the amplitude at 0: that reads as a short
            // (reflection -1) like any other amplitude at or below zero, not as 0/0.
            double rho = vampl != 0.0 ? level / vampl - 1.0 : -1.0;
            if (s.settings.yUnits == 2) {
                if (rho <= -1.0) rho = -0.999;
                if (rho >= 1.0) rho = 0.999;
                double z = 50.0 * (1.0 + rho) / (1.0 - rho);
                if (z >= 500.0) z = 500.0;
                w.wfmData[i] = z;
            } else {
                w.wfmData[i] = rho;
            }
            w.wfmDataAvg[i] = j == 0 ? w.wfmData[i] : (w.wfmDataAvg[i] * j + w.wfmData[i]) / (j + 1);
        }
    }
    return 1;
}

}  // namespace kelvaro

// The instrument's command protocol and raw acquisition.
//
// Commands are one byte written alone, an argument block as a second write, and (except for
// identify) one acknowledgement byte that is read and not examined:
//   "p" stimulus code, sampler code        select ports
//   "a" start and end half-positions      set the window (big-endian, units of two ticks)
//   "r"                                    read a record: 2048 bytes, 1024 big-endian samples
#pragma once

namespace kelvaro {

struct Instrument;

// "p" exchange; returns the acknowledgement byte.
int sendChannelSetup(Instrument& in, unsigned char stimulus, unsigned char sampler);
// Selects the stimulus of pair (0..9) and sampler (0..19) with "p" and remembers their codes
// as the ones last selected. 1; -1 when either is out of range (nothing sent).
int selectChannel(Instrument& in, int pair, int sampler);
// "a" then "r": one record at step ticks per sample from start. Fills the raw record
// (rawBytes and rawWaveform). 1; -1 link not open or the program ending (nothing sent); -2
// fewer than 2048 bytes arrived (rawWaveform keeps its previous values).
int readRaw(Instrument& in, int length, int step, int start);
// readRaw, then each sample becomes sample - offset, or its absolute value when absFlag is 1.
int readData(Instrument& in, int step, int start, int offset, int absFlag);
// Reads a record at step 0, start 0 and returns floor(sum / 1024). readResult, when given,
// receives readRaw's result.
int getOffset(Instrument& in, int* readResult = nullptr);
// Loads calibration row 0 and sends "p" with the current stimulusPort and samplerPort.
int initDevice(Instrument& in);

// Encodes the "a" block for a window: half-positions of start and start + 1024 * step,
// each reduced to 16 bits and halved, big-endian.
void encodeWindow(int start, int step, unsigned char block[4]);

}  // namespace kelvaro

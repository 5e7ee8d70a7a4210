// The settings file: the operator's settings in 19 lines of text. "user.ini" in the working
// directory is read at start-up and written at exit; named files are saved and loaded through
// the file dialog. Every outcome is written to the message log.
#pragma once

namespace kelvaro {

struct Program;

// autosave 1 writes "user.ini" in the working directory; 0 asks for a file. 1 saved; 0 the
// operator cancelled; -1 "user.ini" or -2 the chosen file could not be opened; -3 the text
// could not be written out in full; -4 the file could not be closed.
int saveSettings(Program& p, int autosave);

// autosave 1 reads "user.ini"; 0 asks for a file. The file's values are checked before any
// is applied; then the settings are applied, the pair recalibrated and the mask redrawn.
// 1 loaded; 0 cancelled; -1 "user.ini" or -2 the chosen file could not be opened; -3 it
// could not be read or closed (nothing applied). A file that fails a check (-4 .. -17, the
// check's order) or has a line missing or unreadable (-18) is rejected: the defaults are
// restored with resetSettings.
int loadSettings(Program& p, int autosave);

// Returns every setting but the plot background to its default: automatic acquisition, no
// filter, the model's filter width, no zero, the model's window and coupon, 2.23, 90..110 Ohm
// differential, internal calibration, no snap. A recalled waveform is removed. Returns 1.
int resetSettings(Program& p);

}  // namespace kelvaro

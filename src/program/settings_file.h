// The settings file: the operator's settings in 19 lines of text. "user.ini" in the working
// directory is read at start-up and written at exit; named files are saved and loaded through
// the file dialog. Every outcome is written to the message log.
#pragma once

#include <string>

namespace kelvaro {

struct Program;

// autosave 1 writes "user.ini" in the working directory; 0 asks for a file. The text goes to a
// temporary file beside it, renamed into place once all of it is on the disk, so a failure
// leaves the previous file as it was. 1 saved; 0 the operator cancelled; -1 "user.ini" or -2
// the chosen file could not be made (or the name is held by something other than a regular
// file); -3 the text could not be written; -4 it could not be completed (flushed to the disk,
// closed or renamed into place).
int saveSettings(Program& p, int autosave);

// What a failed save (-1 .. -4) wrote to the message log, without "> " and the line end:
// "ERROR #2214: Error closing settings save file." Empty for any other result.
std::string saveFailure(int result);

// autosave 1 reads "user.ini"; 0 asks for a file. The file's values are checked before any
// is applied; then the settings are applied, the pair recalibrated and the mask redrawn.
// 1 loaded; 0 cancelled; -1 "user.ini" (2231, or a plain message when there is none) or -2
// the chosen file could not be opened; -3 it could not be read or closed (nothing applied).
// A file that fails a check (-4 .. -17, the check's order), has a line missing, unreadable or
// holding another line's key (-18, code 2248) or a value outside the range of its control
// (-19, code 2249) is rejected with a message: at start-up (autosave 1) the defaults are
// restored with resetSettings; a chosen file changes nothing, and its message says why.
int loadSettings(Program& p, int autosave);

// Returns every setting but the plot background to its default: automatic acquisition, no
// filter, the model's filter width, no zero, the model's window and coupon, 2.23, 90..110 Ohm
// differential, internal calibration, no snap. A recalled waveform is removed. The log says
// what the zero and the coupon end now are. Returns 1.
int resetSettings(Program& p);

}  // namespace kelvaro

// Taking the current waveform out of the program: a CSV file of the trace, a PNG picture of
// the main panel, and a printout of the main panel. In automatic mode (a session reading) the
// files go to the session's "readings" directory without asking.
#pragma once

#include <optional>
#include <string>

namespace kelvaro {

struct Program;

// The path of the logged reading's file with extension (".png", ".csv") in the session's
// readings folder; relative to the working directory, as sessionDir is.
std::string sessionReadingPath(Program& p, const char* extension);

// Where an export goes: to a file the operator picks, or beside the session's logged reading.
enum class ExportTo { AskOperator, SessionReading };

// To the session reading, with a session running, writes the reading's CSV; otherwise the
// operator is asked (the first dialog of a run opens in "datalogs"). 1 written; 0 cancelled; -1 the file could
// not be created, -2 the header or -3 a point could not be written, -4 it could not be closed.
int saveCSV(Program& p, ExportTo to);

// To the session reading, writes the reading's picture, drawn in the light scheme; else asks
// (the first dialog of a run opens in "images") and keeps the scheme on screen. The picture
// shows the overlay caption instead of the time stamp. Returns the path written, or nothing
// when the operator cancelled or the picture could not be written.
std::optional<std::string> savePNG(Program& p, ExportTo to);

// The picture of a session reading: the main panel drawn in the light scheme with the caption
// in place of the time stamp; the scheme on screen comes back. Empty when none could be drawn.
std::string readingPicture(Program& p);

// Prints the main panel in the light scheme with its caption, the whole paper wide and in
// proportion the other way, through the printer dialog. The scheme on screen comes back.
// Returns 1; the printing's outcome is not reported.
int printWaveform(Program& p);

}  // namespace kelvaro

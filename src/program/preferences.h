// The program's own preferences, read from "kelvaro.ini" in the working directory at start.
// A computer the operators share may hold /etc/kelvaro/kelvaro.ini (systemPreferencesPath())
// for all of them: it is read first, and each key the user's own file sets is taken from that
// file instead. The program never writes the shared file. Without it all is as before.
//
//   log_fresh_acquisition = on    LOG takes an acquisition begun after the click (the default);
//                                 off logs the reading on display when it is of the settings
//                                 in force.
//   fail_beep = off               a FAIL reading logged sounds the desktop's bell (off by default).
//   window_geometry = ...         the main window's place and size, written by the program at
//                                 exit (the window's own encoding, in base64).
//   auto_advance = on             after a LOG in a defined session the next coupon not yet
//                                 logged is picked (the default); off keeps the pick.
//   empty_serial = ask            LOG with an empty Serial / ID in a quick session asks first (the
//                                 default); refuse logs nothing and says so (message 2117).
//   log_key = F9                  the key of Session > Log Reading (a USB footswitch sends one): a
//                                 function key (F1..F35, Pause, Print, ScrollLock) or a key with
//                                 Ctrl, Alt or Meta (Ctrl+Return), not one another item has.
//   results = URL                 the results server the readings are forwarded to, as libpq
//                                 takes it (postgresql://qa@dbhost/kelvaro, or a service name);
//                                 --results on the command line comes first. None by default.
//   report_paper = a4             the PDF report's paper: a4 or letter; by default Letter where
//                                 the locale measures in US units, else A4.
//   report_statistics = off       the .docx report ends with a page of statistics by coupon
//                                 class, with each class's I-MR chart (off by default: the
//                                 document is then as it always was). The PDF always has them.
//   operator = BADGE              the operator's badge, written by the program when it changes,
//                                 given to every reading; checked as the Serial / ID is.
//   operator_required = off       on: LOG is refused while no operator is given (message 2125);
//                                 off (the default): asked for at a run's first LOG when empty.
//
// No file: the defaults, silently. A file that is refused is refused as a whole, with why
// (message 2271: larger than 64 KiB, a line that does not read or a known key with a bad value,
// with its line, a link that leads nowhere, UTF-16 text; the shared file named by its path), and
// the defaults stay, or the other file's keys. A leading UTF-8
// byte-order mark is read past (and kept). Keys the program does not know are passed over, so a
// newer program's file still loads, and named once at start (a note in the message log); they
// stay in the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "files/pdf_report.h"

namespace kelvaro {

struct Program;

// 1 read (or no file); -1 a file refused.
int loadPreferences(Program& p);

// The main window's place and size kept at the last exit (the user's file; else the shared
// one's), read quietly before the window shows (a refused file is reported by
// loadPreferences); nothing when none is kept.
std::optional<std::string> savedWindowGeometry(const std::filesystem::path& workDir);
// What became of the window's place and size at exit.
struct GeometrySave {
    bool written = false;
    // Why the file was not written when it had to be (message 2272, also in the message log);
    // empty when it was, or when nothing was to be written.
    std::string problem;
};
// Keeps the window's place and size for the next start in the user's own file: its other
// bytes stay as they are. Not written, and said (2272), when the file is refused (the operator's file is left
// alone), when the new text would be refused (larger than 64 KiB), or when the write fails. A
// kelvaro.ini that is a symbolic link stays one: the file it leads to is written (a temporary
// file beside it, renamed over it). Not written either when the geometry is the one kept.
GeometrySave saveWindowGeometry(Program& p, const std::string& geometry);
// Keeps the operator's badge for the next start in the user's own file, in the same way
// (an empty badge is kept as none).
GeometrySave saveOperatorBadge(Program& p, const std::string& badge);

// The PDF report's paper as the preferences files (the shared one, then the one in `workDir`)
// set it, read quietly (a report made again from the command line): the locale's when no file
// that is used sets the key.
PdfPaper reportPaperIn(const std::filesystem::path& workDir);
// Whether the .docx report has its statistics page, as those files set it, read the same way:
// off when no file that is used sets the key.
bool reportStatisticsIn(const std::filesystem::path& workDir);

}  // namespace kelvaro

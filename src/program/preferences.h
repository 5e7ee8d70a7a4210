// The program's own preferences, read from "kelvaro.ini" in the working directory at start.
//
//   log_fresh_acquisition = on    LOG takes an acquisition begun after the click (the default);
//                                 off logs the reading on display when it is of the settings
//                                 in force.
//   empty_serial = ask            LOG with an empty Serial / ID in a quick session asks first (the
//                                 default); refuse logs nothing and says so (message 2117).
//   log_key = F9                  the key of Session > Log Reading (a USB footswitch sends one): a
//                                 function key (F1..F35, Pause, Print, ScrollLock) or a key with
//                                 Ctrl, Alt or Meta (Ctrl+Return), not one another item has.
//
// No file: the defaults, silently. A file that does not read, or a known key with a bad value,
// is refused as a whole with its line named (message 2271), and the defaults stay. Keys the
// program does not know are passed over, so a newer program's file still loads.
#pragma once

namespace kelvaro {

struct Program;

// 1 read (or no file); -1 refused.
int loadPreferences(Program& p);

}  // namespace kelvaro

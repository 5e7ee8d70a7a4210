/*
 * Prepares file dialogs and default file names for the file operations. askForFile turns a
 * FileChoice into a desktop request and updates the caller's first-dialog flag, while
 * serialFileName feeds the panel's serial through visibleFileName.
 */
#include "program/file_dialog.h"

#include <cstdio>

#include "base/time_text.h"
#include "program/program.h"
#include "program/accessors.h"

namespace kelvaro {

std::optional<std::string> askForFile(Program& p, const FileChoice& choice)
{
    FileDialogRequest request;
    // The flag is cleared before the popup opens, so a cancelled dialog also uses up the family's
    // one start in its own folder.
    if (*choice.firstBrowse) request.defaultDirectory = (p.workDir / choice.folder).string();
    *choice.firstBrowse = 0;
    request.defaultName = choice.defaultName;
    request.typeList = choice.typeList;
    request.title = choice.title;
    request.save = choice.save;
    request.allowNewFolders = choice.save || choice.newFolders;
    return p.desktop.fileSelectPopup(request);
}

std::string visibleFileName(Clock& clock, const std::string& stem, const char* suffix)
{
    if (!stem.empty()) return stem + suffix;
    return fileStamp(clock.localDateTime()) + suffix;
}

std::string serialFileName(Program& p, const char* suffix)
{
    return visibleFileName(p.clock, getSerial(p.ui), suffix);
}

}  // namespace kelvaro

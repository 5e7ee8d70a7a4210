#include "program/exports.h"

#include <optional>
#include <string>

#include "files/safe_file.h"
#include "files/session_paths.h"
#include "files/work_dir.h"
#include "program/accessors.h"
#include "program/display.h"
#include "program/file_dialog.h"
#include "program/messages.h"
#include "program/pass_mask.h"
#include "program/program.h"

namespace kelvaro {

namespace {

constexpr int kLight = 1;

// The picture is made in memory and written as every other file is: a failed write, flush,
// sync or rename is a failure, and nothing half-written is left under the name.
bool writePicture(Program& p, const std::string& path, const std::string& png)
{
    SafeFile f(p.fileFaults);
    return !png.empty() && f.create(inWorkDir(p.workDir, path)) && f.write(png) && f.commit();
}

}  // namespace

std::string sessionReadingPath(Program& p, const char* extension)
{
    const State& s = p.state;
    // A quick session has no board: the board ID of an earlier full session is not its own.
    const char* board = s.session.active == SessionKind::Defined ? s.session.definition.boardId : "";
    return readingFilePath(s.session.sessionDir, board, s.stamps.timestamp, s.session.readingCount, extension);
}

int saveCSV(Program& p, ExportTo to)
{
    std::string path;
    const bool asked = !(to == ExportTo::SessionReading && p.state.session.active != SessionKind::None);
    if (asked) {
        const std::optional<std::string> chosen =
            askForFile(p, {&p.state.files.firstDatalogsBrowse, "datalogs", serialFileName(p, ".csv"), "CSV (*.csv)",
                           "Select File to Save", true});
        if (!chosen) return 0;
        path = *chosen;
    } else {
        path = sessionReadingPath(p, ".csv");
    }

    // A session reading's CSV comes after its log line, which is written: its failure says so.
    const auto fail = [&](int result, int code, const char* message, const char* step) {
        const std::string reading = std::string("The reading is logged, but its CSV file could not be ") + step + ".";
        writeMessage(p, code, asked ? message : reading, kMessageLog);
        return result;
    };
    SafeFile f(p.fileFaults);
    if (!f.create(inWorkDir(p.workDir, path))) return fail(-1, 2151, "Could not create log file.", "created");
    if (!f.write("in,Ohm\n")) return fail(-2, 2152, "Could not write header information.", "written");
    const Trace& w = p.state.wfm;
    for (size_t i = 0; i < kRecordLength; ++i) {
        if (!f.printf("%3.3f,%3.3f\n", w.wfmDataX[i], w.wfmDataCombined[0][i]))
            return fail(-3, 2153, "Could not write datapoints to log.", "written");
    }
    if (!f.commit()) return fail(-4, 2154, "Could not close log file.", "closed");
    if (asked) writeMessage(p, 0, "CSV file saved successfully.", kMessageLog);
    return 1;
}

std::string readingPicture(Program& p)
{
    const int scheme = getBg(p.ui);
    setBg(p, kLight);
    showCaption(p.ui, true, true);
    std::string png = mainPanelPicture(p.desktop);
    showCaption(p.ui, false, true);
    setBg(p, scheme);
    return png;
}

std::optional<std::string> savePNG(Program& p, ExportTo to)
{
    std::string path;
    std::string png;
    if (to == ExportTo::SessionReading) {
        path = sessionReadingPath(p, ".png");
        png = readingPicture(p);
    } else {
        const std::optional<std::string> chosen =
            askForFile(p, {&p.state.files.firstImagesBrowse, "images", serialFileName(p, ".png"), "PNG (*.png)",
                           "Select File to Save", true});
        if (!chosen) return std::nullopt;
        path = *chosen;
        const int scheme = getBg(p.ui);
        showCaption(p.ui, true, true);
        png = mainPanelPicture(p.desktop);
        showCaption(p.ui, false, true);
        setBg(p, scheme);   // the scheme on screen, drawn again as after a picture in the light one
    }

    if (!writePicture(p, path, png)) {
        writeMessage(p, 2131, "Could not save PNG file to disk.", kMessageLog);
        return std::nullopt;
    }
    if (to == ExportTo::AskOperator) writeMessage(p, 0, "PNG image saved successfully.", kMessageLog);
    return path;
}

int printWaveform(Program& p)
{
    const int scheme = getBg(p.ui);
    setBg(p, kLight);
    refreshMask(p, 0);
    showCaption(p.ui, true, false);
    printMainPanel(p.desktop, PrintRequest{PrintFit::WholePaperWidth, true, true});
    showCaption(p.ui, false, false);
    setBg(p, scheme);
    refreshMask(p, 0);
    return 1;
}

}  // namespace kelvaro

// kelvaro-results: lists the results store as CSV or JSON, imports the session logs into it,
// sends what waits to the results server and makes a lot's PDF report. Data goes to out, messages to err; the result is the
// exit status (0 done, 1 failed, 2 bad usage).
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "store/supervisor_tool.h"

namespace kelvaro {

class PdfRenderer;
enum class PdfPaper;

// What the report command draws with, which the store does not have: a PDF renderer, and the
// paper the working directory's kelvaro.ini asks for. Without a renderer, report fails.
struct ReportDrawing {
    PdfRenderer* renderer = nullptr;
    std::function<PdfPaper(const std::filesystem::path& dir)> paperIn;
};

// args are the command line's words after the program's name.
// supervisors: how the supervisor command reads a PIN and whom its file must belong to.
int runResultsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const ReportDrawing& drawing = {}, const SupervisorAccess& supervisors = {});

}  // namespace kelvaro

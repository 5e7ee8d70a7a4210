#include "session/recorder.h"

#include <optional>
#include <utility>

#include "base/version.h"
#include "files/work_dir.h"
#include "session/results.h"

namespace kelvaro {

namespace {

constexpr char kNull[] = "NULL";

}  // namespace

int writeReadingCsv(const std::string& path, const Reading& reading, const FileFaults& faults)
{
    SafeFile f(faults);
    if (!f.create(path)) return -1;
    if (!f.write("in,Ohm\n")) return -2;
    for (size_t i = 0; i < kRecordLength; ++i)
        if (!f.printf("%3.3f,%3.3f\n", reading.x[i], reading.y[i])) return -3;
    return f.commit() ? 1 : -4;
}

bool ReadingRecorder::open(Recorded* out)
{
    if (log_.open(inWorkDir(place_.workDir, place_.logPath), false)) return true;
    out->result = -1;
    out->said.push_back({2111, "Could not open log file."});
    return false;
}

Recorded ReadingRecorder::record(const Reading& reading, ReportReading line, std::string_view png, Results* results)
{
    Recorded out;
    // The line names the picture, so the picture comes first. Written as every other file is:
    // nothing half-written is left under the name.
    const std::string picture = place_.readingBase + ".png";
    SafeFile f(faults_);
    if (!png.empty() && f.create(inWorkDir(place_.workDir, picture)) && f.write(png) && f.commit())
        out.imagePath = picture;
    else
        out.said.push_back({2131, "Could not save PNG file to disk."});
    line.imagePath = out.imagePath;
    const std::optional<std::string> text = formatLogLine(line, place_.defined);

    // The two kinds of session report the same failures under codes of their own.
    const int writeCode = place_.defined ? 2112 : 2114;
    if (!text || !log_.append(*text)) {
        out.said.push_back({writeCode, "Could not write log file."});
        out.result = place_.defined ? -2 : -4;
        return out;
    }
    out.lineWritten = true;
    out.said.push_back({0, "Data logged successfully."});
    if (!log_.close()) {
        out.said.push_back({writeCode + 1, "Could not close log file."});
        out.result = place_.defined ? -3 : -5;
        return out;
    }

    // The CSV comes after the log line, which is written: its failure says so.
    const std::string csv = place_.readingBase + ".csv";
    static constexpr std::pair<int, const char*> kCsvFailures[] = {
        {2151, "created"}, {2152, "written"}, {2153, "written"}, {2154, "closed"}};
    const int csvResult = writeReadingCsv(inWorkDir(place_.workDir, csv), reading, faults_);
    if (csvResult == 1) {
        out.csvPath = csv;
    } else {
        const auto& [code, step] = kCsvFailures[-csvResult - 1];
        out.said.push_back({code, std::string("The reading is logged, but its CSV file could not be ") + step + "."});
    }

    // After the files that are the reading's record: the store never costs them.
    if (results && results->writer) {
        StoredReading rec = storedReading(reading, line);
        rec.sessionUuid = results->sessionUuid;
        rec.logPath = place_.logPath;
        rec.logLine = place_.logLines + 1;
        rec.model = place_.model;
        rec.link = results->link;
        rec.programVersion = KELVARO_VERSION;
        rec.host = results->host;
        rec.csvPath = out.csvPath;
        if (!place_.operatorBadge.empty()) rec.operatorBadge = place_.operatorBadge;
        results->writer->add(std::move(rec));
    }
    out.result = 1;
    return out;
}

}  // namespace kelvaro

// The layering of src/: each folder under src/ is a layer, and a file may include only its own
// layer and the layers listed for it below. The checker reads every #include of every .h and .cpp
// and names each one that reaches a layer its file may not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string_view name;  // its folder under src/
    std::vector<std::string_view> mayInclude;  // besides itself
};

// A new folder under src/ must be added here deliberately. instrument/sim belongs to instrument;
// ui/qt is a layer of its own, so ui stays free of Qt and the program builds without it.
const std::vector<Layer> kLayers = {
    {"base", {}},
    {"instrument", {"base"}},
    {"measure", {"base"}},
    {"stats", {"base"}},
    {"files", {"base", "stats"}},
    {"files/qt", {"base", "stats", "files"}},
    {"ui", {"base"}},
    {"ui/qt", {"base", "ui"}},
    {"remote", {"base"}},
    {"store", {"base", "stats", "files"}},
    {"session", {"base", "measure", "stats", "files", "store"}},
    {"program", {"base", "instrument", "measure", "stats", "files", "ui", "remote", "store", "session"}},
    {"app",
     {"base", "instrument", "measure", "stats", "files", "files/qt", "ui", "ui/qt", "remote", "store", "session",
      "program"}},
};

// Single files allowed one layer more than the rest of theirs: the sweep is the one place a
// measurement talks to the instrument.
struct FileGrant {
    std::string_view file;  // relative to src/
    std::string_view layer;
};
const std::vector<FileGrant> kFileGrants = {
    {"measure/sweep.h", "instrument"},
    {"measure/sweep.cpp", "instrument"},
};

// Third-party headers (angle-bracket includes) and the only layers that may use them. A trailing
// '*' matches any rest of the name.
struct ThirdParty {
    std::string_view header;
    std::vector<std::string_view> layers;
};
const std::vector<ThirdParty> kThirdParty = {
    {"Q*", {"ui/qt", "files/qt", "app"}},  // Qt: <QWidget>, <QtCore/...>
    {"qcustomplot.h", {"ui/qt", "app"}},
    {"ftdi.h", {"instrument"}},
    {"libusb.h", {"instrument"}},
    {"libusb-1.0/*", {"instrument"}},
    {"zip.h", {"files"}},
    {"sqlite3.h", {"store"}},
    {"libpq-fe.h", {"store"}},
};

bool contains(const std::vector<std::string_view>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

const Layer* findLayer(std::string_view name)
{
    for (const Layer& layer : kLayers)
        if (layer.name == name) return &layer;
    return nullptr;
}

// The layer a path relative to src/ lies in: the longest layer name that is a folder prefix of
// it, else its first folder (which then is in no layer); "" for a file directly in src/.
std::string layerOf(const fs::path& relative)
{
    const std::string text = relative.generic_string();
    std::string best;
    for (const Layer& layer : kLayers) {
        const std::string folder = std::string(layer.name) + "/";
        if (text.starts_with(folder) && layer.name.size() > best.size()) best = layer.name;
    }
    if (!best.empty()) return best;
    return text.find('/') == std::string::npos ? "" : relative.begin()->string();
}

bool mayReach(const fs::path& file, const std::string& from, const std::string& to)
{
    if (from == to) return true;
    if (contains(findLayer(from)->mayInclude, to)) return true;
    return std::any_of(kFileGrants.begin(), kFileGrants.end(), [&](const FileGrant& g) {
        return file.generic_string() == g.file && g.layer == to;
    });
}

bool matches(std::string_view pattern, std::string_view header)
{
    if (pattern.ends_with('*')) return header.starts_with(pattern.substr(0, pattern.size() - 1));
    return header == pattern;
}

// The file an include names, relative to src/, or nothing when it is not a file of src/ (a
// standard or third-party header, a generated .moc or ui_*.h). A quoted include is looked up
// beside its file first, as the compiler does, then from src/.
std::optional<fs::path> resolve(const fs::path& srcRoot, const fs::path& file, const std::string& name, bool quoted)
{
    if (quoted) {
        const fs::path beside = (srcRoot / file).parent_path() / name;
        if (fs::exists(beside)) {
            const fs::path relative = fs::weakly_canonical(beside).lexically_relative(fs::weakly_canonical(srcRoot));
            if (!relative.empty() && *relative.begin() != "..") return relative;
            return std::nullopt;
        }
    }
    const fs::path named = fs::path(name).lexically_normal();
    if (name.find('/') == std::string::npos || *named.begin() == ".." || !fs::is_directory(srcRoot / *named.begin()))
        return std::nullopt;
    return named;
}

// What is wrong with one include of a file in the given layer, or "" when it is allowed.
std::string checkInclude(const fs::path& srcRoot, const fs::path& file, const std::string& layer,
                         const std::string& name, bool quoted)
{
    const std::string shown = quoted ? name : "<" + name + ">";
    if (const auto target = resolve(srcRoot, file, name, quoted)) {
        if (mayReach(file, layer, layerOf(*target))) return "";
        return layer + " may not include " + shown;
    }
    if (quoted) return "";
    for (const ThirdParty& party : kThirdParty)
        if (matches(party.header, name) && !contains(party.layers, layer)) return layer + " may not include " + shown;
    return "";
}

struct Include {
    std::string name;
    bool quoted = false;
};

// The header a line includes: a line whose first non-blank text is "#" then "include", then
// the name within quotes or angle brackets.
std::optional<Include> parseInclude(std::string_view line)
{
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with('#')) return std::nullopt;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include")) return std::nullopt;
    line.remove_prefix(7);
    skipBlanks();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) return std::nullopt;
    const char close = line.front() == '"' ? '"' : '>';
    const size_t end = line.find(close, 1);
    if (end == std::string_view::npos) return std::nullopt;
    return Include{std::string(line.substr(1, end - 1)), close == '"'};
}

// Every include under srcRoot that reaches a layer its file may not, as
// "src/<file>:<line>: <layer> may not include <header>", and every folder in no layer.
std::vector<std::string> layerViolations(const fs::path& srcRoot)
{
    const std::string shownRoot = srcRoot.filename().string() + "/";
    std::vector<std::string> violations;
    for (const auto& entry : fs::directory_iterator(srcRoot)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && !findLayer(name)) violations.push_back(shownRoot + name + ": folder is in no layer");
        const fs::path ext = entry.path().extension();
        if (!entry.is_directory() && (ext == ".h" || ext == ".cpp"))
            violations.push_back(shownRoot + name + ": file is in no layer");
    }

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(srcRoot)) {
        const fs::path ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(entry.path().lexically_relative(srcRoot));
    }
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files) {
        const std::string layer = layerOf(file);
        if (!findLayer(layer)) continue;  // reported above
        const std::vector<std::string> text = test::lines(test::readFile(srcRoot / file));
        for (size_t i = 0; i < text.size(); ++i) {
            const std::optional<Include> inc = parseInclude(text[i]);
            if (!inc) continue;
            const std::string problem = checkInclude(srcRoot, file, layer, inc->name, inc->quoted);
            if (!problem.empty())
                violations.push_back(shownRoot + file.generic_string() + ":" + std::to_string(i + 1) + ": " + problem);
        }
    }
    return violations;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

TEST(IncludeLayers, SourceTreeIncludesOnlyWhatItsLayersMay)
{
    const fs::path srcRoot = fs::path(KELVARO_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(srcRoot / "base")) << srcRoot;
    const std::vector<std::string> violations = layerViolations(srcRoot);
    EXPECT_TRUE(violations.empty()) << violations.size() << " includes cross their layer:\n" << joined(violations);
}

struct FixtureFile {
    const char* path;  // relative to src/
    const char* text;
};

struct LayerCase {
    const char* name;
    std::vector<FixtureFile> files;
    std::vector<std::string> violations;
};

TEST(IncludeLayers, FixtureTreesAreJudgedByTheTable)
{
    const std::vector<LayerCase> cases = {
        {"instrument includes program",
         {{"instrument/protocol.cpp", "#include <string>\n#include \"program/program.h\"\n"}, {"program/program.h", ""}},
         {"src/instrument/protocol.cpp:2: instrument may not include program/program.h"}},
        {"instrument/sim counts as instrument",
         {{"instrument/sim/bench.cpp", "#include \"instrument/protocol.h\"\n#include \"program/state.h\"\n"},
          {"instrument/protocol.h", "#include \"instrument/sim/bench.h\"\n#include \"base/clock.h\"\n"},
          {"base/clock.h", ""},
          {"program/state.h", ""}},
         {"src/instrument/sim/bench.cpp:2: instrument may not include program/state.h"}},
        {"measure reaches the instrument only from the sweep",
         {{"measure/filter.cpp", "#include \"instrument/protocol.h\"\n"},
          {"measure/sweep.h", "#include \"instrument/protocol.h\"\n"},
          {"measure/sweep.cpp", "#include \"measure/sweep.h\"\n#include \"instrument/model.h\"\n"},
          {"instrument/protocol.h", ""}},
         {"src/measure/filter.cpp:1: measure may not include instrument/protocol.h"}},
        {"ui includes ui/qt",
         {{"ui/desktop.cpp", "#include \"ui/desktop.h\"\n#include \"ui/qt/qt_led.h\"\n"},
          {"ui/qt/qt_led.cpp", "#include \"ui/qt/qt_led.h\"\n#include \"ui/desktop.h\"\n#include \"base/clock.h\"\n"},
          {"base/clock.h", ""}},
         {"src/ui/desktop.cpp:2: ui may not include ui/qt/qt_led.h"}},
        {"a path beside the file is judged where it leads",
         {{"ui/desktop.cpp", "#include \"qt/qt_led.h\"\n"},
          {"ui/qt/qt_led.h", ""},
          {"instrument/model.cpp", "#include \"../program/program.h\"\n"},
          {"program/program.h", ""}},
         {"src/instrument/model.cpp:1: instrument may not include ../program/program.h",
          "src/ui/desktop.cpp:1: ui may not include qt/qt_led.h"}},
        {"session includes the program or the panel",
         {{"session/recorder.cpp", "#include \"store/records.h\"\n#include \"program/program.h\"\n"},
          {"session/results.h", "#include \"measure/reading.h\"\n#include \"ui/panel_ids.h\"\n"},
          {"session/reports.cpp", "#include \"instrument/instrument.h\"\n"},
          {"store/records.h", ""},
          {"measure/reading.h", ""},
          {"program/program.h", ""},
          {"ui/panel_ids.h", ""},
          {"instrument/instrument.h", ""}},
         {"src/session/recorder.cpp:2: session may not include program/program.h",
          "src/session/reports.cpp:1: session may not include instrument/instrument.h",
          "src/session/results.h:2: session may not include ui/panel_ids.h"}},
        {"program includes ui/qt",
         {{"program/startup.cpp", "#include \"ui/ui_model.h\"\n#include \"ui/qt/qt_desktop.h\"\n"},
          {"ui/qt/qt_desktop.h", ""}},
         {"src/program/startup.cpp:2: program may not include ui/qt/qt_desktop.h"}},
        {"app includes anything",
         {{"app/main.cpp",
           "#include <QApplication>\n#include <qcustomplot.h>\n#include \"program/program.h\"\n"
           "#include \"ui/qt/qt_desktop.h\"\n#include \"instrument/sim/bench.h\"\n#include \"app/window.h\"\n"},
          {"program/program.h", ""},
          {"ui/qt/qt_desktop.h", ""},
          {"instrument/sim/bench.h", ""}},
         {}},
        {"third-party headers stay in their layers",
         {{"program/display.cpp", "#include <vector>\n#include <QWidget>\n#include <zip.h>\n"},
          {"ui/ui_model.cpp", "#include <QtCore/QString>\n"},
          {"files/docx.cpp", "#include <zip.h>\n#include <libusb-1.0/libusb.h>\n"},
          {"instrument/sim/front_end.cpp", "#include <ftdi.h>\n#include <libusb.h>\n"},
          {"ui/qt/qt_look.cpp", "#include <QPalette>\n#include <qcustomplot.h>\n"}},
         {"src/files/docx.cpp:2: files may not include <libusb-1.0/libusb.h>",
          "src/program/display.cpp:2: program may not include <QWidget>",
          "src/program/display.cpp:3: program may not include <zip.h>",
          "src/ui/ui_model.cpp:1: ui may not include <QtCore/QString>"}},
        {"a layer's header in angle brackets is still judged",
         {{"base/clock.cpp", "#include <program/program.h>\n"}, {"program/program.h", ""}},
         {"src/base/clock.cpp:1: base may not include <program/program.h>"}},
        {"same-folder and generated includes",
         {{"ui/qt/qt_led.cpp", "#include \"qt_led.h\"\n#include \"ui_led.h\"\n#include \"qt_led.moc\"\n"},
          {"ui/qt/qt_led.h", ""}},
         {}},
        {"a folder or file in no layer",
         {{"widgets/button.cpp", "#include \"program/program.h\"\n"}, {"stray.cpp", ""}, {"program/program.h", ""}},
         {"src/stray.cpp: file is in no layer", "src/widgets: folder is in no layer"}},
        {"a commented-out include",
         {{"base/numeric.h", "// #include \"program/program.h\"\n  //#include <QWidget>\n"}, {"program/program.h", ""}},
         {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const LayerCase& c = cases[i];
        const fs::path srcRoot = fs::current_path() / ("case" + std::to_string(i)) / "src";
        for (const FixtureFile& f : c.files) {
            fs::create_directories((srcRoot / f.path).parent_path());
            std::ofstream(srcRoot / f.path) << f.text;
        }
        std::vector<std::string> got = layerViolations(srcRoot);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.violations) << c.name << ":\n" << joined(got);
    }
}

}  // namespace
}  // namespace kelvaro
